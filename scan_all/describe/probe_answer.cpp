// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan_all/describe/probe_answer.h"

#include "report/report.h"
#include "text/utf8.h"

#include "pluginterfaces/vst/ivstaudioprocessor.h"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

namespace scan_all {
namespace {

// The schema's probe_line, as a table: what each value may be, and for an
// object its members in the order the probe writes them. It bounds the
// nesting too: a value deeper than its shape allows is of no type there.
enum Accepts : unsigned
{
    kNull = 1u << 0,
    kBoolean = 1u << 1,
    kInteger = 1u << 2,
    kNonNegative = 1u << 3,  // an integer of at least 0
    kNumber = 1u << 4,
    kText = 1u << 5,         // any string
    kUid = 1u << 6,          // a string of 32 uppercase hexadecimal digits
    kInfinite = 1u << 7,     // the string "infinite"
    kBusType = 1u << 8,      // the string "main" or "aux"
    kObject = 1u << 9,
    kArray = 1u << 10,
};

// What of a value is kept for the answer.
enum class Field
{
    none,
    path,           // the line's path
    factory,        // null or not: whether the module loaded
    uid,            // of a class
    category,
    name,
    vendor,
    subcategories,  // the strings of a class's list
    audio_error,
};

struct Shape;

struct Member
{
    std::string_view name;
    const Shape* shape;
    bool required = true;
    unsigned excludes = 0;  // members of an object with the same bit do not come together
    Field field = Field::none;
};

struct Shape
{
    unsigned accepts;
    const Member* members = nullptr;  // an object's, in order
    std::size_t member_count = 0;
    const Shape* items = nullptr;  // an array's
    std::size_t max_items = std::numeric_limits<std::size_t>::max();
};

template <std::size_t N>
constexpr Shape object_of(const Member (&members)[N], unsigned also = 0)
{
    return Shape{kObject | also, members, N};
}

constexpr Shape list_of(const Shape& items, std::size_t max_items = std::numeric_limits<std::size_t>::max())
{
    return Shape{kArray, nullptr, 0, &items, max_items};
}

constexpr Shape kTextShape{kText}, kUidShape{kUid}, kBooleanShape{kBoolean}, kIntegerShape{kInteger};
constexpr Shape kCountShape{kNonNegative}, kTailShape{kNonNegative | kInfinite}, kScaleShape{kNumber | kNull};
constexpr Shape kArrangementShape{kText | kNull}, kBusTypeShape{kBusType};
constexpr Shape kTextList = list_of(kTextShape), kUidList = list_of(kUidShape);

constexpr Member kBusMembers[] = {{"name", &kTextShape},
                                  {"type", &kBusTypeShape},
                                  {"channels", &kIntegerShape},
                                  {"default_active", &kBooleanShape},
                                  {"arrangement", &kArrangementShape, false}};
constexpr Shape kBus = object_of(kBusMembers);
constexpr Shape kBusList = list_of(kBus, 256);
constexpr Member kBusesMembers[] = {{"audio_inputs", &kBusList},
                                    {"audio_outputs", &kBusList},
                                    {"event_inputs", &kBusList},
                                    {"event_outputs", &kBusList}};
constexpr Shape kBuses = object_of(kBusesMembers);
constexpr Member kAudioMembers[] = {{"buses", &kBuses},
                                    {"parameters", &kIntegerShape},
                                    {"bypass_parameter", &kBooleanShape},
                                    {"program_change_parameter", &kBooleanShape},
                                    {"automatable_parameters", &kCountShape},
                                    {"latency_samples", &kCountShape},
                                    {"tail_samples", &kTailShape},
                                    {"process_64bit", &kBooleanShape},
                                    {"editor", &kBooleanShape},
                                    {"units", &kIntegerShape},
                                    {"program_lists", &kIntegerShape},
                                    {"note_expression", &kBooleanShape},
                                    {"keyswitch", &kBooleanShape},
                                    {"midi_mapping", &kBooleanShape}};
constexpr Shape kAudio = object_of(kAudioMembers);
constexpr Member kSnapshotMembers[] = {{"scale_factor", &kScaleShape}, {"path", &kTextShape}};
constexpr Shape kSnapshot = object_of(kSnapshotMembers);
constexpr Shape kSnapshotList = list_of(kSnapshot);
constexpr Member kClassMembers[] = {{"uid", &kUidShape, true, 0, Field::uid},
                                    {"category", &kTextShape, true, 0, Field::category},
                                    {"name", &kTextShape, true, 0, Field::name},
                                    {"vendor", &kTextShape, true, 0, Field::vendor},
                                    {"version", &kTextShape},
                                    {"sdk_version", &kTextShape},
                                    {"subcategories", &kTextList, true, 0, Field::subcategories},
                                    {"class_flags", &kCountShape},
                                    {"cardinality", &kIntegerShape},
                                    {"snapshots", &kSnapshotList},
                                    {"audio", &kAudio, false, 1},
                                    {"audio_error", &kTextShape, false, 1, Field::audio_error}};
constexpr Shape kClass = object_of(kClassMembers);
constexpr Shape kClassList = list_of(kClass, 10000);
constexpr Member kFlagsMembers[] = {{"unicode", &kBooleanShape},
                                    {"classes_discardable", &kBooleanShape},
                                    {"component_non_discardable", &kBooleanShape}};
constexpr Shape kFlags = object_of(kFlagsMembers);
constexpr Member kFactoryMembers[] = {
    {"vendor", &kTextShape}, {"url", &kTextShape}, {"email", &kTextShape}, {"flags", &kFlags}};
constexpr Shape kFactory = object_of(kFactoryMembers, kNull);
constexpr Member kCompatibilityMembers[] = {{"new", &kUidShape}, {"old", &kUidList}};
constexpr Shape kCompatibility = object_of(kCompatibilityMembers);
constexpr Shape kCompatibilityList = list_of(kCompatibility);
constexpr Member kLineMembers[] = {{"path", &kTextShape, true, 0, Field::path},
                                   {"factory", &kFactory, true, 0, Field::factory},
                                   {"classes", &kClassList},
                                   {"compatibility", &kCompatibilityList, false, 1},
                                   {"compatibility_error", &kTextShape, false, 1}};
constexpr Shape kLine = object_of(kLineMembers);

bool is_uid(std::string_view text) noexcept
{
    return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
           });
}

bool string_fits(unsigned accepts, std::string_view text) noexcept
{
    return (accepts & kText) || ((accepts & kUid) && is_uid(text)) || ((accepts & kInfinite) && text == "infinite")
           || ((accepts & kBusType) && (text == "main" || text == "aux"));
}

// Whether JSON whitespace stands between the tokens of `line`: the probe
// writes none, and a carriage return there would pass into the output line.
bool has_bytes_between_tokens(std::string_view line) noexcept
{
    bool in_string = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (in_string) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            return true;
        }
    }
    return false;
}

// Checks the line against the table while nlohmann's parser checks the
// grammar, and keeps what the report needs; nothing else is built.
class ProbeLineReader final : public nlohmann::json_sax<nlohmann::json>
{
public:
    explicit ProbeLineReader(std::string_view path) : path_(textlib::to_utf8_lossy(path)) {}

    const std::string& problem() const noexcept { return problem_; }
    std::vector<plugin_scanner::ScannedPlugin>& plugins() noexcept { return plugins_; }
    bool loaded() const noexcept { return loaded_; }
    bool instantiation_failed() const noexcept { return instantiation_failed_; }

    bool null() override { return scalar(kNull); }
    bool boolean(bool) override { return scalar(kBoolean); }
    bool number_integer(number_integer_t value) override
    {
        return scalar(value < 0 ? kInteger | kNumber : kInteger | kNonNegative | kNumber);
    }
    bool number_unsigned(number_unsigned_t) override { return scalar(kInteger | kNonNegative | kNumber); }
    bool number_float(number_float_t, const string_t&) override { return scalar(kNumber); }
    bool binary(binary_t&) override { return fail("a binary value"); }
    bool string(string_t& value) override
    {
        const Shape* shape = nullptr;
        Field field = Field::none;
        if (!next_value(&shape, &field))
            return false;
        if (!string_fits(shape->accepts, value))
            return fail_here("not of its type");
        return keep(field, value);
    }
    bool start_object(std::size_t) override { return open(kObject); }
    bool start_array(std::size_t) override { return open(kArray); }
    bool key(string_t& name) override
    {
        Frame& top = frames_.back();
        const Member* members = top.shape->members;
        std::size_t at = top.next;
        while (at < top.shape->member_count && members[at].name != name)
            ++at;
        if (at == top.shape->member_count)
            return fail("member '" + textlib::to_utf8_lossy(name) + "' unknown, or out of its order");
        for (std::size_t skipped = top.next; skipped < at; ++skipped) {
            if (members[skipped].required)
                return fail("member '" + std::string(members[skipped].name) + "' missing");
        }
        if (members[at].excludes & top.excluded)
            return fail("member '" + std::string(members[at].name) + "' with one that excludes it");
        top.excluded |= members[at].excludes;
        top.current = &members[at];
        top.next = at + 1;
        return true;
    }
    bool end_object() override
    {
        const Frame& top = frames_.back();
        for (std::size_t at = top.next; at < top.shape->member_count; ++at) {
            if (top.shape->members[at].required)
                return fail("member '" + std::string(top.shape->members[at].name) + "' missing");
        }
        if (top.shape == &kClass)
            end_class();
        frames_.pop_back();
        return true;
    }
    bool end_array() override
    {
        frames_.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override
    {
        return fail("not JSON");
    }

private:
    struct Frame
    {
        const Shape* shape;
        std::string_view name;  // of the member that holds it
        Field field;            // of that member
        bool object;
        std::size_t next = 0;  // an object's: the first member that may come next
        const Member* current = nullptr;
        unsigned excluded = 0;
        std::size_t items = 0;  // an array's
    };

    // The shape and field that the value now coming must have.
    bool next_value(const Shape** shape, Field* field)
    {
        if (frames_.empty()) {
            *shape = &kLine;
            *field = Field::none;
            return true;
        }
        Frame& top = frames_.back();
        if (top.object) {
            *shape = top.current->shape;
            *field = top.current->field;
            return true;
        }
        if (top.items == top.shape->max_items)
            return fail("'" + std::string(top.name) + "' has more than " + std::to_string(top.shape->max_items)
                        + " elements");
        ++top.items;
        *shape = top.shape->items;
        *field = top.field;
        return true;
    }

    bool scalar(unsigned kinds)
    {
        const Shape* shape = nullptr;
        Field field = Field::none;
        if (!next_value(&shape, &field))
            return false;
        if (!(shape->accepts & kinds))
            return fail_here("not of its type");
        if (field == Field::factory)
            loaded_ = false;
        return true;
    }

    bool open(unsigned kind)
    {
        const Shape* shape = nullptr;
        Field field = Field::none;
        if (!next_value(&shape, &field))
            return false;
        if (!(shape->accepts & kind))
            return fail_here("not of its type");
        const std::string_view name = frames_.empty() ? std::string_view()
                                      : frames_.back().object ? frames_.back().current->name
                                                              : frames_.back().name;
        frames_.push_back(Frame{shape, name, field, kind == kObject});
        if (field == Field::factory)
            loaded_ = true;
        if (shape == &kClass)
            class_ = Class{};
        return true;
    }

    bool keep(Field field, std::string& value)
    {
        switch (field) {
        case Field::path:
            if (value != path_)
                return fail("its path is not the module's");
            break;
        case Field::uid: class_.plugin.uid = std::move(value); break;
        case Field::category: class_.audio = value == kVstAudioEffectClass; break;
        case Field::name: class_.plugin.name = std::move(value); break;
        case Field::vendor: class_.plugin.vendor = std::move(value); break;
        case Field::subcategories:
            if (class_.subcategories++ > 0)
                class_.plugin.subcategories += '|';
            class_.plugin.subcategories += value;
            break;
        case Field::audio_error: class_.audio_error = true; break;
        case Field::none:
        case Field::factory: break;
        }
        return true;
    }

    void end_class()
    {
        if (!class_.audio)
            return;
        class_.plugin.path = path_;
        plugins_.push_back(std::move(class_.plugin));
        instantiation_failed_ |= class_.audio_error;
    }

    bool fail_here(std::string_view what)
    {
        const std::string_view name = frames_.empty() ? std::string_view("the line")
                                      : frames_.back().object ? frames_.back().current->name
                                                              : frames_.back().name;
        return fail("'" + std::string(name) + "' " + std::string(what));
    }

    bool fail(std::string what)
    {
        if (problem_.empty())
            problem_ = std::move(what);
        return false;
    }

    // The class being read.
    struct Class
    {
        plugin_scanner::ScannedPlugin plugin;
        std::size_t subcategories = 0;
        bool audio = false;
        bool audio_error = false;
    };

    std::string path_;
    std::vector<Frame> frames_;
    Class class_;
    std::vector<plugin_scanner::ScannedPlugin> plugins_;
    bool loaded_ = false;
    bool instantiation_failed_ = false;
    std::string problem_;
};

}  // namespace

ProbeReading read_probe_answer(std::string line, std::string_view path)
{
    const auto refused = [&line](std::string problem) {
        return ProbeReading{std::nullopt, std::move(problem), std::move(line)};
    };
    if (line.size() > kMaxProbeLineBytes)
        return refused("larger than 64 MiB");
    // nlohmann's reader skips a leading byte order mark; the probe writes
    // none, nor a NUL byte.
    if (std::string_view(line).substr(0, 1) != "{" || line.find('\0') != std::string::npos)
        return refused("not a JSON object");
    if (has_bytes_between_tokens(line))
        return refused("bytes between the tokens");
    ProbeLineReader reader(path);
    if (!nlohmann::json::sax_parse(line.begin(), line.end(), &reader))
        return refused(reader.problem().empty() ? std::string("not JSON") : reader.problem());
    plugin_scanner::SerializedReport report = plugin_scanner::serialize_report(reader.plugins());
    if (!report.error.empty())
        return refused(report.error);
    ProbeAnswer answer;
    answer.plugins = std::move(report.json);
    answer.audio_classes = reader.plugins().size();
    answer.loaded = reader.loaded();
    answer.instantiation_failed = reader.instantiation_failed();
    answer.description = std::move(line);
    return {std::move(answer), {}, {}};
}

}  // namespace scan_all
