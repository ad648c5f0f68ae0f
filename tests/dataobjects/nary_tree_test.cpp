/*
 * Builds small trees and checks them from two sides: their bracketed text and the links between
 * nodes. A tree keeps its top-level nodes between a Head and a Foot node, so inserting before Foot
 * appends, and AddChild appends below a parent. Tests that insert, erase, move or replace nodes
 * then call ExpectConsistent, since the text alone could miss a wrong prevSibling or lastChild.
 * The last test covers the CurveNode payload.
 */
#include "dataobjects/nary_tree.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace {

using Tree = NaryTree<int>;
using Node = Tree::Node;

std::string Bracketed(const Tree& tree) {
  std::ostringstream os;
  tree.PrintBracketed(os);
  return os.str();
}

std::vector<int> PreOrder(const Tree& tree) {
  std::vector<int> values;
  for (auto it = tree.Begin(); it != tree.End(); ++it) values.push_back(*it);
  return values;
}

// Every link agrees with its partner, so a broken splice shows up.
void ExpectConsistent(const Tree& tree) {
  const Node* prev = tree.Head();
  for (const Node* n = tree.Head()->nextSibling; n; n = n->nextSibling) {
    EXPECT_EQ(n->prevSibling, prev);
    prev = n;
  }
  EXPECT_EQ(prev, tree.Foot());
  for (auto it = tree.Begin(); it != tree.End(); ++it) {
    const Node* n = it.node();
    // Stays null for a leaf, so the final check also demands a null lastChild there.
    const Node* last = nullptr;
    for (const Node* c = n->firstChild; c; c = c->nextSibling) {
      EXPECT_EQ(c->parent, n);
      EXPECT_EQ(c->prevSibling, last);
      last = c;
    }
    EXPECT_EQ(n->lastChild, last);
  }
}

// 1(2(4, 5), 3)
Tree SmallTree() {
  Tree tree;
  Node* one = tree.Insert(tree.Foot(), 1);
  Node* two = tree.AddChild(one, 2);
  tree.AddChild(one, 3);
  tree.AddChild(two, 4);
  tree.AddChild(two, 5);
  return tree;
}

TEST(NaryTree, EmptyTreeAndClear) {
  Tree tree;
  EXPECT_TRUE(tree.Empty());
  EXPECT_EQ(tree.Size(), 0u);
  EXPECT_EQ(tree.Begin(), tree.End());
  EXPECT_EQ(tree.LeafBegin(), tree.LeafEnd());
  tree.Clear();
  EXPECT_EQ(tree.Head()->nextSibling, tree.Foot());
  EXPECT_EQ(Bracketed(tree), "");

  Tree filled = SmallTree();
  filled.Clear();
  EXPECT_TRUE(filled.Empty());
  EXPECT_EQ(filled.Foot()->prevSibling, filled.Head());
}

TEST(NaryTree, WalksPrintAndErase) {
  Tree tree = SmallTree();
  tree.Insert(tree.Foot(), 6);  // a second top-level node
  ExpectConsistent(tree);
  EXPECT_EQ(tree.Size(), 6u);
  EXPECT_EQ(PreOrder(tree), (std::vector<int>{1, 2, 4, 5, 3, 6}));
  EXPECT_EQ(Bracketed(tree), "1(2(4, 5), 3)\n6");

  std::vector<int> leaves;
  for (auto it = tree.LeafBegin(); it != tree.LeafEnd(); ++it) leaves.push_back(*it);
  EXPECT_EQ(leaves, (std::vector<int>{4, 5, 3, 6}));

  auto skip = tree.Begin();
  ++skip;  // at 2
  // SkipChildren affects the next increment: from 2 the walk goes to 3, passing 4 and 5.
  skip.SkipChildren();
  ++skip;
  EXPECT_EQ(*skip, 3);
  auto advanced = tree.Begin();
  Tree::Advance(advanced, 3);
  EXPECT_EQ(*advanced, 5);

  Node* two = tree.Top()->firstChild;
  // Erasing 2 takes its children 4 and 5 with it and leaves 3 as the first child of the parent.
  tree.Erase(two);
  ExpectConsistent(tree);
  EXPECT_EQ(Bracketed(tree), "1(3)\n6");
  tree.RemoveChildren(tree.Top()->firstChild);  // a leaf: nothing changes
  tree.RemoveChildren(tree.Top());
  EXPECT_EQ(Bracketed(tree), "1\n6");

  // A root alone is its own single leaf; a first child is both ends of the chain.
  Tree single;
  Node* root = single.Insert(single.Foot(), 7);
  EXPECT_EQ(single.LeafBegin().node(), root);
  Node* child = single.AddChild(root, 8);
  EXPECT_EQ(root->firstChild, child);
  EXPECT_EQ(root->lastChild, child);
}

TEST(NaryTree, MoveChildren) {
  Tree tree;
  Node* a = tree.Insert(tree.Foot(), 1);
  Node* b = tree.Insert(tree.Foot(), 2);
  // With nothing to move, the target itself comes back; otherwise the result is the first moved
  // child, as with 20 below.
  EXPECT_EQ(tree.MoveChildren(a, b), a);  // from a childless node
  EXPECT_EQ(Bracketed(tree), "1\n2");

  tree.AddChild(a, 10);
  tree.AddChild(a, 11);
  tree.AddChild(tree.AddChild(b, 20), 200);
  tree.AddChild(b, 21);
  tree.AddChild(b, 22);
  Node* first = tree.MoveChildren(a, b);
  EXPECT_EQ(first->data, 20);
  EXPECT_EQ(Bracketed(tree), "1(10, 11, 20(200), 21, 22)\n2");
  ExpectConsistent(tree);
}

TEST(NaryTree, CopiesShareNoNodes) {
  const Tree source = SmallTree();
  Tree copy;
  copy.CopyFrom(source);
  EXPECT_EQ(Bracketed(copy), Bracketed(source));
  for (auto c = copy.Begin(), s = source.Begin(); c != copy.End(); ++c, ++s) EXPECT_NE(c.node(), s.node());
  copy.Top()->firstChild->data = 99;
  EXPECT_EQ(Bracketed(source), "1(2(4, 5), 3)");
  ExpectConsistent(copy);

  Tree empty;
  copy.CopyFrom(empty);
  EXPECT_TRUE(copy.Empty());

  // The second argument is an exclusive end: from 2 up to its sibling 3 gives 2 with its children
  // and leaves 3 out.
  const Tree sub = source.Subtree(source.Top()->firstChild, source.Top()->firstChild->nextSibling);
  EXPECT_EQ(Bracketed(sub), "2(4, 5)");
  EXPECT_EQ(sub.Top()->nextSibling, sub.Foot());
}

TEST(NaryTree, ReplaceSubtreeWithinTheSameTree) {
  // The source lies inside the replaced subtree ...
  Tree tree = SmallTree();
  Node* two = tree.Top()->firstChild;
  // The copy has to be complete before the old top goes, because the source hangs below it.
  // Afterwards two belongs to the replaced part, so only the returned pointer is used.
  Node* copy = tree.ReplaceSubtree(tree.Top(), two);
  EXPECT_EQ(copy, tree.Top());
  EXPECT_EQ(Bracketed(tree), "2(4, 5)");
  ExpectConsistent(tree);

  // ... or above it.
  Tree other = SmallTree();
  Node* four = other.Top()->firstChild->firstChild;
  // The copy shows 4 in its old place, so it is a snapshot of the tree before the replacement and
  // does not contain itself.
  other.ReplaceSubtree(four, other.Top());
  EXPECT_EQ(Bracketed(other), "1(2(1(2(4, 5), 3), 5), 3)");
  ExpectConsistent(other);

  Tree range = SmallTree();
  Node* three = range.Top()->lastChild;
  // A null end means through the last sibling: 3 is replaced by copies of both 4 and 5.
  range.ReplaceRange(three, nullptr, range.Top()->firstChild->firstChild, nullptr);
  EXPECT_EQ(Bracketed(range), "1(2(4, 5), 4, 5)");
  ExpectConsistent(range);
}

TEST(NaryTree, DeepChainNeedsNoRecursion) {
  Tree tree;
  Node* n = tree.Insert(tree.Foot(), 0);
  // One stack frame per level would go 200000 deep here, so copying, printing and clearing all
  // have to work by iteration.
  for (int i = 1; i < 200000; ++i) n = tree.AddChild(n, i);
  Tree copy(tree);
  EXPECT_EQ(copy.Size(), 200000u);
  std::ostringstream os;
  copy.PrintBracketed(os);
  EXPECT_EQ(os.str().substr(0, 6), "0(1(2(");
  EXPECT_EQ(os.str().back(), ')');
  copy.Clear();
  EXPECT_TRUE(copy.Empty());
}

TEST(CurveNode, DefaultsAndPrinting) {
  const CurveNode node;
  EXPECT_EQ(node.m_curveIndex, 0u);
  EXPECT_EQ(node.m_typeCode, 3);
  EXPECT_EQ(sizeof(CurveNode), 16u);

  NaryTree<CurveNode> tree;
  // kRootIndex prints as the largest unsigned 64-bit value; the type code 3 does not appear in the
  // text.
  auto* root = tree.Insert(tree.Foot(), CurveNode(CurveNode::kRootIndex, 3));
  tree.AddChild(tree.AddChild(root, CurveNode(0, 3)), CurveNode(2, 3));
  tree.AddChild(root, CurveNode(1, 3));
  std::ostringstream os;
  tree.PrintBracketed(os);
  EXPECT_EQ(os.str(), "18446744073709551615(0(2), 1)");
}

}  // namespace
