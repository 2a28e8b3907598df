#include "support/ChildProcess.h"

#include <fstream>
#include <string>

namespace korvat::testing {

pid_t FirstChildOf(pid_t parent) {
    const std::string id = std::to_string(parent);
    std::ifstream children("/proc/" + id + "/task/" + id + "/children");
    pid_t child = -1;
    children >> child;
    return child;
}

}  // namespace korvat::testing
