#include "tools/converter.hpp"

namespace qreg::tools {

int runConverter(int argc, const char* const* argv) {
    (void)argc;
    (void)argv;
    return 0;
}

}  // namespace qreg::tools
