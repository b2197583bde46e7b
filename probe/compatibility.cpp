// SPDX-License-Identifier: GPL-3.0-or-later
#include "probe/compatibility.h"

#include "probe/plugin_instance.h"

#include "pluginterfaces/base/iplugincompatibility.h"
#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/moduleinfo/moduleinfoparser.h"

#include <sstream>
#include <string_view>

namespace probe {
namespace {

using namespace Steinberg;

// Creates the module's compatibility object, lets it write its JSON into a memory stream, and
// parses that into entries of one new class ID with the old IDs it replaces. A failing step throws
// a ProbeError, which read_compatibility turns into the module's compatibility_error through
// failure_of.
std::vector<Compatibility> compatibility_of(IPluginFactory& factory, const TUID cid)
{
    void* made = nullptr;
    const tresult created = factory.createInstance(cid, IPluginCompatibility::iid, &made);
    if (created != kResultOk || !made)
        throw ProbeError("createInstance made no IPluginCompatibility (" + result_text(created) + ")");
    const IPtr<IPluginCompatibility> compatibility = owned(static_cast<IPluginCompatibility*>(made));
    // A new MemoryStream starts with one reference, which owned() adopts, so it is freed on the
    // throwing paths too.
    const IPtr<MemoryStream> stream = owned(new MemoryStream());
    if (const tresult result = compatibility->getCompatibilityJSON(stream); result != kResultTrue)
        throw ProbeError("getCompatibilityJSON failed (" + result_text(result) + ")");

    std::ostringstream parse_error;
    // The length comes from the stream, so the JSON needs no terminating zero.
    const auto parsed = ModuleInfoLib::parseCompatibilityJson(
        std::string_view(stream->getData(), static_cast<size_t>(stream->getSize())), &parse_error);
    if (!parsed) {
        std::string reason = parse_error.str();
        // Drops line breaks at the end only: "bad\r\n" becomes "bad".
        while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r'))
            reason.pop_back();
        throw ProbeError("its JSON does not parse: " + reason);
    }
    std::vector<Compatibility> entries;
    for (const ModuleInfo::Compatibility& entry : *parsed)
        entries.push_back({entry.newCID, entry.oldCID});
    return entries;
}

}  // namespace

void read_compatibility(IPluginFactory& factory, const TUID cid, ModuleDescription& description)
{
    description.compatibility_error =
        failure_of([&] { description.compatibility = compatibility_of(factory, cid); });
}

}  // namespace probe
