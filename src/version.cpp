/*
 * Returns the version macros' values as they stood when the library was compiled.
 */
#include <ornCommon/version.h>

namespace ORN {
namespace Common {

unsigned int version()
{
    return ORNCOMMON_VERSION;
}

const char *versionString()
{
    return ORNCOMMON_VERSION_STRING;
}

} // namespace Common
} // namespace ORN
