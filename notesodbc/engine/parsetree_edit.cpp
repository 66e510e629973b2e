// The editing operations of the parse tree: appending, unlinking, splicing,
// replacing, wrapping, copying and discarding nodes, and the negation of a
// predicate in place. Every operation leaves each node's parent, next and
// kidCount consistent with the child lists, so no stale link survives an edit.
#include "notesodbc/engine/parsetree.h"

namespace tqnsql {

namespace {
bool Has(const ParseTree& t, NodeId n) { return n != kNone && t.valid(n); }

// The child before n in its parent's list; kNone when n is the first.
NodeId SiblingBefore(const ParseTree& t, NodeId parent, NodeId n) {
  NodeId prev = kNone;
  for (NodeId k = t.at(parent).first; Has(t, k) && k != n; k = t.at(k).next) prev = k;
  return prev;
}

// Puts `with` where the link to `n` sits in parent's list (first or a next).
void RelinkPlace(ParseTree& t, NodeId parent, NodeId n, NodeId with) {
  if (t.at(parent).first == n) t.at(parent).first = with;
  else if (NodeId prev = SiblingBefore(t, parent, n); prev != kNone) t.at(prev).next = with;
}
}  // namespace

bool NodeAppendKid(ParseTree& t, NodeId parent, NodeId child) {
  if (!Has(t, parent) || !Has(t, child)) return false;
  // A node may not become a child of itself or of one of its descendants.
  if (NodeContains(t, child, parent)) return false;
  if (t.at(child).parent != kNone) NodeUnlink(t, child);
  ParseNode& p = t.at(parent);
  if (p.kidCount == 0) {
    p.first = child;
  } else {
    NodeId k = p.first;
    while (Has(t, t.at(k).next)) k = t.at(k).next;
    t.at(k).next = child;
  }
  ++p.kidCount;
  t.at(child).parent = parent;
  t.at(child).next = kNone;  // whatever list it was in before, it ends this one
  return true;
}

void NodeUnlink(ParseTree& t, NodeId n) {
  if (!Has(t, n)) return;
  NodeId parent = t.at(n).parent;
  if (Has(t, parent)) {
    RelinkPlace(t, parent, n, t.at(n).next);
    --t.at(parent).kidCount;
    if (t.at(parent).kidCount == 0) t.at(parent).first = kNone;
  }
  t.at(n).parent = kNone;
  t.at(n).next = kNone;
}

bool NodeSplice(ParseTree& t, NodeId n) {
  if (!Has(t, n)) return false;
  NodeId parent = t.at(n).parent;
  int16_t m = t.at(n).kidCount;
  if (!Has(t, parent) || m < 1) return false;
  NodeId firstKid = t.at(n).first;
  RelinkPlace(t, parent, n, firstKid);
  t.at(parent).kidCount = int16_t(t.at(parent).kidCount + m - 1);
  NodeId last = firstKid;
  for (int i = 1; i <= m && Has(t, last); ++i) {
    t.at(last).parent = parent;
    if (i == m) break;
    last = t.at(last).next;
  }
  t.at(last).next = t.at(n).next;
  ParseNode& gone = t.at(n);
  gone.marker = '*';
  gone.parent = gone.next = gone.first = kNone;
  gone.kidCount = 0;
  return true;
}

void NodeReplace(ParseTree& t, NodeId oldNode, NodeId newNode) {
  if (!Has(t, oldNode)) return;
  if (!Has(t, newNode)) {
    t.at(oldNode).marker = '*';
    return;
  }
  if (oldNode == newNode) return;
  // The new node leaves wherever it was first, so no list holds it twice.
  if (t.at(newNode).parent != kNone) NodeUnlink(t, newNode);
  NodeId parent = t.at(oldNode).parent;
  if (Has(t, parent)) {
    RelinkPlace(t, parent, oldNode, newNode);
    t.at(newNode).parent = parent;
    t.at(newNode).next = t.at(oldNode).next;
  }
  t.at(oldNode).parent = kNone;
  t.at(oldNode).next = kNone;
  t.at(oldNode).marker = '*';
}

NodeId NodeWrap(ParseTree& t, NodeId n, int kind) {
  if (!Has(t, n)) return kNone;
  NodeId w = NewNode(t, kind);
  if (t.at(n).parent == kNone) {
    NodeAppendKid(t, w, n);
    return w;
  }
  NodeReplace(t, n, w);
  ParseNode& wrapper = t.at(w);
  wrapper.first = n;
  wrapper.kidCount = 1;
  t.at(n).parent = w;
  t.at(n).next = kNone;
  t.at(n).marker = ' ';  // still in the tree, one level lower
  return w;
}

NodeId NodeCopy(ParseTree& t, NodeId n) {
  if (!Has(t, n)) return kNone;
  NodeId c = NewNode(t, t.at(n).kind);
  const ParseNode& src = t.at(n);
  ParseNode& dst = t.at(c);
  dst.marker = src.marker;
  dst.level = src.level;
  dst.nullable = src.nullable;
  dst.internal = src.internal;
  dst.dataType = src.dataType;
  dst.infoLink = src.infoLink;
  if (src.kind == NK_DOT) {
    const ColumnRef& from = t.columnRefs[uint32_t(src.length)];
    ColumnRef& to = t.columnRefs[uint32_t(dst.length)];
    to.dataType = from.dataType;
    to.columnLength = from.columnLength;
    to.scale = from.scale;
    to.attribute1 = from.attribute1;
    to.nameLink[0] = from.nameLink[0];
    to.nameLink[1] = from.nameLink[1];
    to.nameLink[3] = from.nameLink[3];
  } else {
    dst.length = src.length;
  }
  dst.first = src.kidCount == 0 ? src.first : kNone;
  return c;
}

NodeId NodeCopyTree(ParseTree& t, NodeId n) {
  NodeId c = NodeCopy(t, n);
  if (c == kNone) return kNone;
  std::vector<NodeId> kids;
  for (NodeId k = NodeKid(t, n, 1); Has(t, k); k = t.at(k).next) kids.push_back(k);
  for (NodeId k : kids) NodeAppendKid(t, c, NodeCopyTree(t, k));
  return c;
}

NodeId NegatePredicate(ParseTree& t, NodeId n) {
  if (!Has(t, n)) return kNone;
  int16_t& kind = t.at(n).kind;
  switch (kind) {
    case NK_AND: kind = NK_OR; break;
    case NK_OR: kind = NK_AND; break;
    case NK_EQ: kind = NK_NE; break;
    case NK_NE: kind = NK_EQ; break;
    case NK_GE: case NK_NOT_LT: kind = NK_LT; break;
    case NK_LT: kind = NK_NOT_LT; break;
    case NK_LE: case NK_NOT_GT: kind = NK_GT; break;
    case NK_GT: kind = NK_NOT_GT; break;
    case NK_BETWEEN: case NK_IN: case NK_LIKE: return NodeWrap(t, n, NK_NOT);
    default: break;
  }
  return n;
}

void NodeDiscardTree(ParseTree& t, NodeId n) {
  if (!Has(t, n)) return;
  std::vector<NodeId> stack{n};
  while (!stack.empty()) {
    NodeId x = stack.back();
    stack.pop_back();
    t.at(x).marker = '*';
    for (NodeId k = NodeKid(t, x, 1); Has(t, k); k = t.at(k).next) stack.push_back(k);
  }
}

}  // namespace tqnsql
