#include "e2e/e2e_case.h"

namespace e2e {

void addHostCases(std::vector<Case>& cases) { (void)cases; }

}  // namespace e2e
