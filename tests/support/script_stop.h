// The host's word for a script stopped at its time limit, "script stopped after T s (limit N s)",
// read back from a text that holds it (an outcome's error, a verb's standard error).
#pragma once
#include <cstdio>
#include <string>

namespace fltest {

// The seconds T the script took by the first such message in `text` for a limit of `limit`
// seconds; -1 when the text holds none.
inline double scriptStoppedAfter(const std::string& text, int limit) {
  const std::string head = "script stopped after ";
  for (std::size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1)) {
    double took = -1;
    int given = 0, used = 0;
    if (std::sscanf(text.c_str() + at + head.size(), "%lf s (limit %d s)%n", &took, &given, &used) == 2 && used > 0 &&
        given == limit)
      return took;
  }
  return -1;
}

}  // namespace fltest
