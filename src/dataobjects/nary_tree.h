#pragma once
// Ordered n-ary tree of individually allocated nodes between two sentinels.
// A neuron tree records which curve branches off which in a NaryTree of
// CurveNode. Walks, copies and erasures are iterative, so a deep chain of
// curves cannot exhaust the stack.

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <utility>

// Payload of a topology node: a curve of the tree and its SWC structure type.
struct CurveNode {
  static constexpr std::uint64_t kRootIndex = ~std::uint64_t{0};  // names no curve

  std::uint64_t m_curveIndex = 0;
  std::int32_t m_typeCode = 3;

  CurveNode() = default;
  CurveNode(std::uint64_t curveIndex, std::int32_t typeCode)
      : m_curveIndex(curveIndex), m_typeCode(typeCode) {}
  bool operator==(const CurveNode& o) const {
    return m_curveIndex == o.m_curveIndex && m_typeCode == o.m_typeCode;
  }
};

// Prints the curve index, unsigned (the root prints as all bits set).
inline std::ostream& operator<<(std::ostream& os, const CurveNode& node) {
  return os << node.m_curveIndex;
}

template <class T>
class NaryTree {
public:
  struct Node {
    Node* parent = nullptr;
    Node* firstChild = nullptr;
    Node* lastChild = nullptr;
    Node* prevSibling = nullptr;
    Node* nextSibling = nullptr;
    T data{};
  };

  // Pre-order walk; the end of a walk over the whole tree is the foot sentinel.
  class PreOrderIterator {
  public:
    PreOrderIterator() = default;
    explicit PreOrderIterator(Node* node) : m_node(node) {}
    Node* node() const { return m_node; }
    T& operator*() const { return m_node->data; }
    T* operator->() const { return &m_node->data; }
    void SkipChildren() { m_skipChildren = true; }
    PreOrderIterator& operator++() {
      if (!m_skipChildren && m_node->firstChild) {
        m_node = m_node->firstChild;
        return *this;
      }
      m_skipChildren = false;
      while (m_node && !m_node->nextSibling) m_node = m_node->parent;
      if (m_node) m_node = m_node->nextSibling;
      return *this;
    }
    bool operator==(const PreOrderIterator& o) const { return m_node == o.m_node; }
    bool operator!=(const PreOrderIterator& o) const { return m_node != o.m_node; }

  private:
    Node* m_node = nullptr;
    bool m_skipChildren = false;
  };

  // Walks one sibling chain; the end of a child range has no node but keeps
  // its parent.
  class SiblingIterator {
  public:
    SiblingIterator() = default;
    SiblingIterator(Node* node, Node* parent) : m_node(node), m_parent(parent) {}
    Node* node() const { return m_node; }
    Node* parent() const { return m_parent; }
    T& operator*() const { return m_node->data; }
    T* operator->() const { return &m_node->data; }
    SiblingIterator& operator++() {
      m_node = m_node->nextSibling;
      return *this;
    }
    bool operator==(const SiblingIterator& o) const { return m_node == o.m_node; }
    bool operator!=(const SiblingIterator& o) const { return m_node != o.m_node; }

  private:
    Node* m_node = nullptr;
    Node* m_parent = nullptr;
  };

  // Leaf walk: from the first leaf under the first top-level node to the foot.
  class LeafIterator {
  public:
    LeafIterator() = default;
    explicit LeafIterator(Node* node) : m_node(node) {}
    Node* node() const { return m_node; }
    T& operator*() const { return m_node->data; }
    T* operator->() const { return &m_node->data; }
    LeafIterator& operator++() {
      while (m_node && !m_node->nextSibling) m_node = m_node->parent;
      if (!m_node) return *this;
      m_node = m_node->nextSibling;
      while (m_node->firstChild) m_node = m_node->firstChild;
      return *this;
    }
    bool operator==(const LeafIterator& o) const { return m_node == o.m_node; }
    bool operator!=(const LeafIterator& o) const { return m_node != o.m_node; }

  private:
    Node* m_node = nullptr;
  };

  NaryTree() { InitSentinels(); }
  NaryTree(const NaryTree& other) : NaryTree() { CopyFrom(other); }
  NaryTree& operator=(const NaryTree& other) {
    if (this != &other) CopyFrom(other);
    return *this;
  }
  NaryTree(NaryTree&& other) noexcept : NaryTree() { Swap(other); }
  NaryTree& operator=(NaryTree&& other) noexcept {
    Swap(other);
    return *this;
  }
  ~NaryTree() {
    Clear();
    delete m_head;
    delete m_foot;
  }

  // Exchanges the contents of two trees; no node is copied.
  void Swap(NaryTree& other) noexcept {
    std::swap(m_head, other.m_head);
    std::swap(m_foot, other.m_foot);
  }

  Node* Head() const { return m_head; }
  Node* Foot() const { return m_foot; }
  bool Empty() const { return m_head->nextSibling == m_foot; }
  // First top-level node, or the foot when the tree is empty.
  Node* Top() const { return m_head->nextSibling; }

  PreOrderIterator Begin() const { return PreOrderIterator(m_head->nextSibling); }
  PreOrderIterator End() const { return PreOrderIterator(m_foot); }
  LeafIterator LeafBegin() const {
    Node* n = m_head->nextSibling;
    if (n == m_foot) return LeafIterator(m_foot);
    while (n->firstChild) n = n->firstChild;
    return LeafIterator(n);
  }
  LeafIterator LeafEnd() const { return LeafIterator(m_foot); }
  static SiblingIterator ChildBegin(Node* node) { return SiblingIterator(node->firstChild, node); }
  static SiblingIterator ChildEnd(Node* node) { return SiblingIterator(nullptr, node); }

  void Clear() {
    while (m_head->nextSibling != m_foot) Erase(m_head->nextSibling);
  }

  // The new node becomes the previous sibling of `position`, under the same
  // parent; inserting before the foot appends a top-level node.
  Node* Insert(Node* position, const T& value) {
    Node* n = AllocateNode(value);
    LinkBefore(position, n);
    return n;
  }

  Node* AddChild(Node* node, const T& value) {
    Node* n = AllocateNode(value);
    AppendChild(node, n);
    return n;
  }

  void Erase(Node* node) {
    RemoveChildren(node);
    Unlink(node);
    delete node;
  }

  void RemoveChildren(Node* node) {
    Node* child = node->firstChild;
    node->firstChild = node->lastChild = nullptr;
    while (child) {
      Node* next = child->nextSibling;
      FreeSubtree(child);
      child = next;
    }
  }

  // Replaces `position` and its subtree by a copy of the subtree at `from`
  // (which may lie in this tree, even inside or above `position`).
  Node* ReplaceSubtree(Node* position, const Node* from) {
    Node* copy = CopySubtree(from);
    LinkBefore(position, copy);
    Erase(position);
    return copy;
  }

  Node* ReplaceRange(Node* oldFirst, Node* oldEnd, const Node* newFirst, const Node* newEnd) {
    Node* first = nullptr;
    for (const Node* n = newFirst; n != newEnd; n = n->nextSibling) {
      Node* placeholder = Insert(oldFirst, T{});
      Node* copy = ReplaceSubtree(placeholder, n);
      if (!first) first = copy;
    }
    for (Node* n = oldFirst; n != oldEnd;) {
      Node* next = n->nextSibling;
      Erase(n);
      n = next;
    }
    return first;
  }

  // A new tree whose top-level nodes are copies of the sibling range [from, to).
  NaryTree Subtree(const Node* from, const Node* to) const {
    NaryTree result;
    Node* placeholder = result.Insert(result.m_foot, T{});
    result.ReplaceRange(placeholder, placeholder->nextSibling, from, to);
    return result;
  }

  // Appends all children of `from` after the last child of `position`.
  Node* MoveChildren(Node* position, Node* from) {
    Node* moved = from->firstChild;
    if (!moved) return position;
    for (Node* n = moved; n; n = n->nextSibling) n->parent = position;
    if (position->lastChild) {
      position->lastChild->nextSibling = moved;
      moved->prevSibling = position->lastChild;
    } else {
      position->firstChild = moved;
    }
    position->lastChild = from->lastChild;
    from->firstChild = from->lastChild = nullptr;
    return moved;
  }

  std::size_t Size() const {
    std::size_t count = 0;
    for (PreOrderIterator it = Begin(); it != End(); ++it) ++count;
    return count;
  }

  void CopyFrom(const NaryTree& other) {
    if (this == &other) return;
    Clear();
    for (const Node* n = other.m_head->nextSibling; n != other.m_foot; n = n->nextSibling) {
      Node* placeholder = Insert(m_foot, T{});
      ReplaceSubtree(placeholder, n);
    }
  }

  static void Advance(PreOrderIterator& it, std::size_t n) {
    while (n-- > 0) ++it;
  }

  // Whole tree: every top-level subtree, each followed by a line end but the last.
  void PrintBracketed(std::ostream& os) const {
    for (const Node* n = m_head->nextSibling; n != m_foot; n = n->nextSibling) {
      PrintBracketed(os, n);
      if (n->nextSibling != m_foot) os << '\n';
    }
  }

  // One subtree: payload, then "(" children separated by ", " ")".
  static void PrintBracketed(std::ostream& os, const Node* top) {
    const Node* n = top;
    os << n->data;
    while (true) {
      if (n->firstChild) {
        n = n->firstChild;
        os << '(' << n->data;
        continue;
      }
      while (n != top && !n->nextSibling) {
        n = n->parent;
        os << ')';
      }
      if (n == top) return;
      n = n->nextSibling;
      os << ", " << n->data;
    }
  }

private:
  void InitSentinels() {
    m_head = new Node;
    m_foot = new Node;
    m_head->nextSibling = m_foot;
    m_foot->prevSibling = m_head;
  }

  static Node* AllocateNode(const T& value) {
    Node* n = new Node;
    n->data = value;
    return n;
  }

  static void AppendChild(Node* parent, Node* n) {
    n->parent = parent;
    n->nextSibling = nullptr;
    n->prevSibling = parent->lastChild;
    if (parent->lastChild)
      parent->lastChild->nextSibling = n;
    else
      parent->firstChild = n;
    parent->lastChild = n;
  }

  static void LinkBefore(Node* position, Node* n) {
    n->parent = position->parent;
    n->prevSibling = position->prevSibling;
    n->nextSibling = position;
    if (position->prevSibling)
      position->prevSibling->nextSibling = n;
    else if (position->parent)
      position->parent->firstChild = n;
    position->prevSibling = n;
  }

  static void Unlink(Node* node) {
    if (node->prevSibling)
      node->prevSibling->nextSibling = node->nextSibling;
    else if (node->parent)
      node->parent->firstChild = node->nextSibling;
    if (node->nextSibling)
      node->nextSibling->prevSibling = node->prevSibling;
    else if (node->parent)
      node->parent->lastChild = node->prevSibling;
    node->parent = node->prevSibling = node->nextSibling = nullptr;
  }

  // Frees a detached-or-not subtree without recursion; the caller has
  // already dropped every link into it from outside.
  static void FreeSubtree(Node* top) {
    Node* n = top;
    while (true) {
      while (n->firstChild) n = n->firstChild;
      if (n == top) {
        delete n;
        return;
      }
      Node* parent = n->parent;
      parent->firstChild = n->nextSibling;
      delete n;
      n = parent;
    }
  }

  // A detached copy of the subtree at `from`; built before anything is
  // linked, so copying a subtree into itself cannot loop.
  static Node* CopySubtree(const Node* from) {
    Node* root = AllocateNode(from->data);
    const Node* s = from;
    Node* d = root;
    while (true) {
      if (s->firstChild) {
        s = s->firstChild;
        Node* c = AllocateNode(s->data);
        AppendChild(d, c);
        d = c;
        continue;
      }
      while (s != from && !s->nextSibling) {
        s = s->parent;
        d = d->parent;
      }
      if (s == from) return root;
      s = s->nextSibling;
      Node* c = AllocateNode(s->data);
      AppendChild(d->parent, c);
      d = c;
    }
  }

  Node* m_head = nullptr;
  Node* m_foot = nullptr;
};
