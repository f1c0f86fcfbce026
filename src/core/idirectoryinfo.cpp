#include <ornCommon/core/idirectoryinfo.h>

namespace ORN {
namespace Common {
namespace Core {

// Out of line, so that the virtual table and type information live in the library.
IDirectoryInfo::~IDirectoryInfo() = default;

} // namespace Core
} // namespace Common
} // namespace ORN
