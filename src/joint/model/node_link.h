#pragma once
// The three links of a virtual_node (parent, first child, second child). A
// link reads and is written like a plain pointer; while a link_journal is
// open, each write also notes the node that owns the link and the nodes it
// named before and after, so that a pass can tell the trees it changed
// without walking every tree. A link lives only inside its node: it cannot
// be copied out (take the pointer instead).

#include <vector>

struct virtual_node;

enum class link_field { parent, left, right };

class link_journal {
public:
  // One written link: the node owning it and the nodes named before and after.
  struct write {
    virtual_node* owner;
    virtual_node* before;
    virtual_node* after;
  };

  // Opens the journal on this thread for the life of the object; an inner
  // journal takes the writes over until it closes.
  link_journal();
  ~link_journal();
  link_journal(const link_journal&) = delete;
  link_journal& operator=(const link_journal&) = delete;

  const std::vector<write>& writes() const { return m_writes; }
  // Hands the writes over and starts afresh.
  std::vector<write> take();

  static link_journal* active() { return s_active; }
  void note(virtual_node* owner, virtual_node* before, virtual_node* after) {
    m_writes.push_back({owner, before, after});
  }

private:
  std::vector<write> m_writes;
  link_journal* m_previous = nullptr;
  static inline thread_local link_journal* s_active = nullptr;  // one per thread
};

template <link_field Field>
class node_link {
public:
  node_link() = default;
  node_link(virtual_node* node) : m_node(node) {}  // NOLINT: a link starts as a pointer
  node_link(const node_link&) = delete;

  node_link& operator=(virtual_node* node) {
    if (link_journal* journal = link_journal::active()) journal->note(owner(), m_node, node);
    m_node = node;
    return *this;
  }
  node_link& operator=(const node_link& other) { return *this = other.m_node; }

  operator virtual_node*() const { return m_node; }  // NOLINT: reads as the pointer
  virtual_node* operator->() const { return m_node; }
  virtual_node* get() const { return m_node; }

private:
  virtual_node* owner();
  virtual_node* m_node = nullptr;
};
