// tqdemo: shows the foundation at work on a search condition of a job
// definition: parses it, prints its tree, and compares two values the way a
// replication decides whether a row changed.
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/ctqparser/tqparser.h"
#include "foundation/tqserverutil/tqvalue.h"

int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::puts("usage: tqdemo [CONDITION]\n"
              "Parses a search condition as a job definition would hold it and prints its tree.");
    return 0;
  }
  std::string condition = argc > 1 ? argv[1] : "PR_LAST_MODIFIED > ? AND (Status = 'open' OR Priority >= 2)";
  CTQScanner scanner;
  CTQParser parser;
  std::printf("condition: %s\n", condition.c_str());
  if (parser.Parse(scanner, condition) != 0) {
    std::fprintf(stderr, "tqdemo: the condition does not parse: %s (line %d)\n", parser.GetErrorMessage().c_str(),
                 parser.GetErrorLine());
    return 1;
  }
  std::printf("tree:      %s\n", TQNodeToText(parser.GetCTQRootNode()).c_str());
  TreeWalk(stdout, parser.GetCTQRootNode());

  TQTimestamp a{2026, 12, 16, 10, 0, 0, 0}, b{2026, 12, 16, 10, 0, 1, 0};
  std::printf("change check: %s vs %s -> %d\n", ValueToText(&a, TQ_TYPE_TIMESTAMP, sizeof a).c_str(),
              ValueToText(&b, TQ_TYPE_TIMESTAMP, sizeof b).c_str(),
              CompareValue(&a, TQ_TYPE_TIMESTAMP, sizeof a, &b, TQ_TYPE_TIMESTAMP, sizeof b, TQ_TYPE_TIMESTAMP, 1));
  return 0;
}
