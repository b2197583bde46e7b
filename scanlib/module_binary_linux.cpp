// Bundle layout of the SDK's Linux hosting: <bundle>/Contents/<machine>-linux/<stem>.so
#include "module_binary.h"

#include <filesystem>
#include <sys/utsname.h>

namespace vst3_gui {

std::string module_binary_path(const std::string& bundle_path)
{
    struct utsname machine_name {};
    if (::uname(&machine_name) != 0)
        return {};
    std::filesystem::path bundle(bundle_path);
    std::filesystem::path binary_name = bundle.stem();
    binary_name.replace_extension(".so");
    return (bundle / "Contents" / (std::string(machine_name.machine) + "-linux") / binary_name).generic_string();
}

}  // namespace vst3_gui
