#pragma once

#include <string>

namespace cli_tests {

// Nothing of the updater is left on the node: no exclusive use, no lock, nobody holding it.
void expectReleased(const std::string& node);

}  // namespace cli_tests
