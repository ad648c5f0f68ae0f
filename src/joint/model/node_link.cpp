/*
 * Lets a link find the node it sits in without storing a back pointer, and keeps the chain of open
 * journals. A write to a link asks owner() for the node only while a journal is active, and
 * owner() subtracts the link's measured offset from its own address.
 */
#include "joint/model/node_link.h"

#include <cstddef>

#include "joint/model/joint_records.h"

namespace {

// Where each link sits inside a node, measured once on a node.
struct link_offsets {
  std::ptrdiff_t parent;
  std::ptrdiff_t left;
  std::ptrdiff_t right;
};

const link_offsets& offsets() {
  static const link_offsets measured = [] {
    // The probe is a plain local, so measuring does not change the arena's size, which bounds the
    // node walks.
    const virtual_node probe;
    const char* base = reinterpret_cast<const char*>(&probe);
    return link_offsets{reinterpret_cast<const char*>(&probe.parent) - base,
                        reinterpret_cast<const char*>(&probe.left) - base,
                        reinterpret_cast<const char*>(&probe.right) - base};
  }();
  return measured;
}

}  // namespace

// Opening puts this journal on top of the thread's chain and closing brings back the one before,
// so journals must close in reverse order of opening.
link_journal::link_journal() : m_previous(s_active) { s_active = this; }

link_journal::~link_journal() { s_active = m_previous; }

std::vector<link_journal::write> link_journal::take() {
  std::vector<write> out;
  out.swap(m_writes);
  return out;
}

template <link_field Field>
virtual_node* node_link<Field>::owner() {
  const link_offsets& o = offsets();
  const std::ptrdiff_t at = Field == link_field::parent ? o.parent : Field == link_field::left ? o.left : o.right;
  return reinterpret_cast<virtual_node*>(reinterpret_cast<char*>(this) - at);
}

// owner() is defined here and not in the header, so each kind of link has to be instantiated for
// the other files to link.
template class node_link<link_field::parent>;
template class node_link<link_field::left>;
template class node_link<link_field::right>;
