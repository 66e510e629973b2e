// The names of access and join methods and the plan's diagnostic form: one
// line per query block and one per access plan, in join order.
#include <string>

#include "notesodbc/engine/optimizer.h"

namespace tqnsql {

// The names stand in the order of AccessMethod, since the method number is the index; a new method
// needs its name at the same place. AP_NONE and numbers past the end give an empty text.
const char* AccessMethodName(uint16_t method) {
  static const char* const names[] = {"",      "AP_CW", "AP_RW", "AP_CJ", "AP_RJ", "AP_IJ", "AP_IW", "AP_IWJ",
                                      "AP_RWJ", "AP_RS", "AP_RG", "AP_IG", "AP_RO", "AP_IO", "AP_IHJ"};
  return method < sizeof names / sizeof names[0] ? names[method] : "";
}

const char* JoinMethodName(uint16_t method) {
  switch (method) {
    case kNoJoin: return "No Join";
    case kNestedLoop: return "Nested Loop";
    case kMergedSort: return "Merged Sort";
    default: return "";
  }
}

namespace {
// The bound 5 is the number of names and must grow with SubqueryType.
const char* SubqueryTypeName(uint16_t t) {
  static const char* const names[] = {"None", "Type N", "Type A", "Type J", "Type JA"};
  return t < 5 ? names[t] : "";
}
}  // namespace

// block 0 [None] pred=NULL: a b
//   a=t AP_IW index=v keys=1 process=M scan=I Nested Loop {where join group order outer} level=0
std::string PrintPlan(const OptimizeContext& c) {
  const StatementPlan& p = c.plan;
  std::string out;
  // Counts relations across blocks, as bestOrder and plans are laid out block after block: with
  // blocks of two relations and one, the second block starts at 2.
  size_t pos = 0;
  for (size_t b = 0; b < p.blocks.size(); ++b) {
    const SubqueryBlock& block = p.blocks[b];
    out += "block " + std::to_string(b) + " [" + SubqueryTypeName(block.subqueryType) + "] pred=" +
           NodeKindName(block.predicateType) + ":";
    // Reads ahead without moving pos; the plan loop below moves it over the same relations. Both
    // loops also stop at the end of their array, so a plan with fewer entries can still be
    // printed.
    for (int j = 0; j < block.relationCount && pos + size_t(j) < p.bestOrder.size(); ++j)
      out += " " + c.Text(p.bestOrder[pos + size_t(j)]);
    if (block.interestingInGB) out += " (grouped by index)";
    out += "\n";
    for (int j = 0; j < block.relationCount && pos < p.plans.size(); ++j, ++pos) {
      const AccessPlan& a = p.plans[pos];
      out += "  " + a.nameText;
      if (a.relation != a.alias) out += "=" + c.Text(a.relation);
      out += std::string(" ") + AccessMethodName(a.method);
      if (a.index != kNone) out += " index=" + c.Text(a.index) + " keys=" + std::to_string(a.matchingKeys);
      // The std::string on the left makes + append the character; a bare literal plus a char would
      // be pointer arithmetic. A blank process type prints as a space.
      out += std::string(" process=") + a.processType + " scan=" + a.scanMethod + " " + JoinMethodName(a.joinMethod);
      std::string flags;
      // Joins the names of the set flags with single spaces, with none before the first.
      auto flag = [&](bool on, const char* name) {
        if (on) flags += flags.empty() ? name : std::string(" ") + name;
      };
      flag(a.localPredicate, "where");
      flag(a.inJoin, "join");
      flag(a.inGroupBy, "group");
      flag(a.inOrderBy, "order");
      flag(a.joinWithOuter, "outer");
      flag(a.scratchCopy, "scratch-copy");
      flag(a.viewInScratch, "view-in-scratch");
      flag(a.universal, "universal");
      if (!flags.empty()) out += " {" + flags + "}";
      if (a.parentPlan >= 0) out += " parent=" + std::to_string(a.parentPlan) + " level=" + std::to_string(a.responseLevel);
      out += "\n";
    }
  }
  if (p.scratchDatabase) out += "scratch database\n";
  if (p.orderByCount) out += "order by " + std::to_string(p.orderByCount) + "\n";
  return out;
}

}  // namespace tqnsql
