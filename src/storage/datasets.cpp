/*
 * Reads, checks and writes the profile registry and the counter for local profile labels, and
 * derives the paths, ids and timestamps that go with them. Registry text passes through read_file
 * and parse_registry into Dataset records, and validate_registry_ids then drops unusable ids from
 * what callers see; to_json and write_registry take the way back. Only ensure_registry takes
 * REGISTRY_LOCK here, so other callers that read, change and write back must hold it themselves. A
 * new label number comes from read_label_sequence and highest_local_label_number, joined by
 * next_local_label_number.
 */
#include "storage/datasets.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <limits>
#include <random>
#include <system_error>

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/logging.hpp"
#include "core/regular_file.hpp"
#include "core/strict_json.hpp"
#include "core/text.hpp"
#include "db/database.hpp"
#include "storage/app_dirs.hpp"

namespace lodra::storage::datasets {

namespace {

// The order matters: index 0 stands for Local and index 1 for CloudLinked in both
// dataset_from_record and kind_text. Swapping the texts would reverse the kind of every entry
// already on disk.
constexpr std::array<std::string_view, 2> kKindTexts = {"local", "cloud-linked"};

// The members of a registry entry as the reader expects them; the index of
// each field description is the index of its value in a json::Record.
enum Member : std::size_t { kId, kLabel, kKind, kCognitoSub, kLinkedFrom, kIsDefault, kCreatedAt };
// The rows must stay in the order of Member, because the take functions index the record by it.
constexpr std::array<json::FieldSpec, 7> kDatasetFields = {{
    {"id", json::FieldType::Text, true},
    {"label", json::FieldType::Text, true},
    {"kind", json::FieldType::Text, true, kKindTexts},
    {"cognito_sub", json::FieldType::NullableText, false},
    {"linked_from", json::FieldType::NullableText, false},
    {"is_default", json::FieldType::Boolean, true},
    {"created_at", json::FieldType::Text, true},
}};

constexpr std::array<json::FieldSpec, 1> kLabelSequenceFields = {{
    {"highest_issued", json::FieldType::Unsigned32, true},
}};

// Dereferences without a check, so it may only be used for members that the field table marks as
// required text. The text is moved out, so each member can be taken once.
std::string take_text(json::Record& record, Member member) { return std::get<std::string>(std::move(*record[member])); }

// Missing and null both mean absent.
std::optional<std::string> take_optional_text(json::Record& record, Member member) {
    if (!record[member]) return std::nullopt;
    // A null member holds another alternative than a string, so get_if gives no pointer and the
    // result is absent.
    if (auto* text = std::get_if<std::string>(&*record[member])) return std::move(*text);
    return std::nullopt;
}

Dataset dataset_from_record(json::Record record) {
    Dataset dataset;
    dataset.id = take_text(record, kId);
    dataset.label = take_text(record, kLabel);
    dataset.kind = take_text(record, kKind) == kKindTexts[1] ? DatasetKind::CloudLinked : DatasetKind::Local;
    dataset.cognito_sub = take_optional_text(record, kCognitoSub);
    dataset.linked_from = take_optional_text(record, kLinkedFrom);
    dataset.is_default = std::get<bool>(*record[kIsDefault]);
    dataset.created_at = take_text(record, kCreatedAt);
    return dataset;
}

// The registry and the label sequence are small documents of ours; a file
// far larger than any of them is damage, and is not read whole.
constexpr std::size_t kMaxDocumentBytes = 16 * 1024 * 1024;

// The whole file as bytes, or why it cannot be read. Only a regular file is
// read: a pipe or a device put in the registry's place must not stall the
// start-up or fill memory.
std::expected<std::string, std::string> read_file(std::filesystem::path const& file) {
    auto opened = files::open_regular_file(file);
    if (!opened) return std::unexpected(std::move(opened).error().text);
    // Asks for one byte more than allowed so that an oversized file shows itself: 16777216 bytes
    // pass, while a longer file yields 16777217 and is refused instead of being silently cut
    // short.
    auto bytes = files::read_up_to(*opened, kMaxDocumentBytes + 1);
    if (!bytes) return std::unexpected(std::move(bytes).error());
    if (bytes->size() > kMaxDocumentBytes) return std::unexpected(std::string("the file is larger than 16 MiB"));
    return std::string(reinterpret_cast<char const*>(bytes->data()), bytes->size());
}

void fill_random(std::span<unsigned char> bytes) {
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        // getrandom may deliver fewer bytes than asked for, so each round continues behind what is
        // already filled.
        ssize_t const got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            // A signal interrupted the call before it gave anything; simply ask again.
            if (errno == EINTR) continue;
            break; // no getrandom(2): fall back below
        }
        filled += static_cast<std::size_t>(got);
    }
    if (filled == bytes.size()) return;
    // libstdc++'s random_device reads the kernel's CSPRNG as well.
    std::random_device device;
    // Continues at `filled`, keeping the bytes already obtained, and uses the low eight bits of
    // each draw.
    for (; filled < bytes.size(); ++filled) bytes[filled] = static_cast<unsigned char>(device());
}

} // namespace

std::string_view kind_text(DatasetKind kind) {
    return kind == DatasetKind::CloudLinked ? kKindTexts[1] : kKindTexts[0];
}

OrderedJson Dataset::to_json() const {
    OrderedJson object;
    object["id"] = id;
    object["label"] = label;
    object["kind"] = kind_text(kind);
    // Absence is written as an explicit null, which take_optional_text reads back as absent, so an
    // entry survives a round trip unchanged.
    object["cognito_sub"] = cognito_sub ? OrderedJson(*cognito_sub) : OrderedJson(nullptr);
    object["linked_from"] = linked_from ? OrderedJson(*linked_from) : OrderedJson(nullptr);
    object["is_default"] = is_default;
    object["created_at"] = created_at;
    return object;
}

// ---------------------------------------------------------- folders and paths

Result<std::filesystem::path> app_data_dir() { return storage::app_data_dir(); }

std::filesystem::path dataset_dir(std::filesystem::path const& app_dir, std::string_view dataset_id) {
    // The comparison is exact: "Default" would get a folder of its own below "datasets".
    if (dataset_id == kDefaultDatasetId) return app_dir;
    // The id must already have passed is_usable_id: joining with an absolute path would discard
    // app_dir altogether.
    return app_dir / kDatasetsFolderName / dataset_id;
}

std::filesystem::path dataset_database_path(std::filesystem::path const& app_dir, std::string_view dataset_id) {
    return dataset_dir(app_dir, dataset_id) / db::kDatabaseFileName;
}

std::filesystem::path registry_path(std::filesystem::path const& app_dir) { return app_dir / kRegistryFileName; }

std::filesystem::path label_sequence_path(std::filesystem::path const& app_dir) {
    return app_dir / kLabelSequenceFileName;
}

// --------------------------------------------------------------------- ids

bool is_usable_id(std::string_view dataset_id) {
    if (dataset_id.empty() || dataset_id.size() > kMaxIdLength) return false;
    // Spelled-out ranges do not depend on the locale. Leaving out '.' and '/' rules out ".." and
    // also keeps a usable id from looking like a temporary folder name with a dotted suffix.
    return std::all_of(dataset_id.begin(), dataset_id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    });
}

std::string new_dataset_id() {
    std::array<unsigned char, 16> bytes;
    fill_random(bytes);
    // Keeps the low four bits and sets the high ones to 4: 0xAB becomes 0x4B.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40); // version 4
    // Sets the top two bits to binary 10, so this byte starts with 8, 9, a or b: 0xFF becomes
    // 0xBF.
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    std::string id;
    id.reserve(36);
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        // Dashes before these bytes give groups of 8, 4, 4, 4 and 12 hex digits, 36 characters in
        // all.
        if (index == 4 || index == 6 || index == 8 || index == 10) id += '-';
        id += fmt::format("{:02x}", bytes[index]);
    }
    return id;
}

std::string format_created_at(clock::TimePoint time) {
    using namespace std::chrono;
    // floor rounds towards the past, so the remainder is not negative even before 1970: half a
    // second before the epoch becomes second -1 plus 500 ms.
    auto const whole_seconds = floor<seconds>(time);
    auto const day = floor<days>(whole_seconds);
    year_month_day const date{day};
    hh_mm_ss const time_of_day{whole_seconds - day};
    auto nanos = duration_cast<nanoseconds>(time - whole_seconds).count();

    std::string fraction;
    if (nanos != 0) {
        // Whole groups of three zeros are dropped: 120000000 ns shrinks to 120 with 3 digits,
        // ".120", while 1500 ns keeps all nine, ".000001500".
        int digits = 9;
        while (digits > 3 && nanos % 1000 == 0) nanos /= 1000, digits -= 3;
        // Padding to `digits` restores leading zeros: 5 ms has become 5 and is written ".005", not
        // ".5".
        fraction = fmt::format(".{:0{}}", nanos, digits);
    }
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}+00:00", static_cast<int>(date.year()),
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                       time_of_day.hours().count(), time_of_day.minutes().count(), time_of_day.seconds().count(),
                       fraction);
}

// ---------------------------------------------------------------- registry

std::expected<std::vector<Dataset>, std::string> parse_registry(std::string_view text) {
    // One faulty record fails the whole text; a partial list is never returned.
    auto records = json::read_record_array(text, kDatasetFields);
    if (!records) return std::unexpected(std::move(records).error());
    std::vector<Dataset> entries;
    entries.reserve(records->size());
    for (auto& record : *records) entries.push_back(dataset_from_record(std::move(record)));
    return entries;
}

Result<std::vector<Dataset>> read_registry(std::filesystem::path const& file) {
    auto text = read_file(file);
    if (!text) return fail(AppError::file("Failed to read dataset registry: " + text.error()));
    auto entries = parse_registry(*text);
    if (!entries) return fail(AppError::file("Failed to parse dataset registry: " + entries.error()));
    return std::move(*entries);
}

// Shortens only the list in memory. Writing the result back would erase the skipped entries from
// the file, so a rewrite must start from read_registry instead.
std::vector<Dataset> validate_registry_ids(std::vector<Dataset> entries) {
    std::vector<Dataset> usable;
    usable.reserve(entries.size());
    for (auto& entry : entries) {
        if (is_usable_id(entry.id)) {
            usable.push_back(std::move(entry));
        } else {
            // The id is quoted because a rejected one may contain any characters.
            log::warn(kLogTarget, "Dataset registry entry has an unusable id {}; skipping it", text::quoted(entry.id));
        }
    }
    return usable;
}

OrderedJson registry_to_json(std::span<Dataset const> entries) {
    // Starting from an array makes an empty list come out as [].
    OrderedJson array = OrderedJson::array();
    for (auto const& entry : entries) array.push_back(entry.to_json());
    return array;
}

// Replaces the whole file with the given entries and takes no lock. ensure_registry calls it while
// holding REGISTRY_LOCK, which is not recursive, so locking here would deadlock.
Result<void> write_registry(std::filesystem::path const& app_dir, std::span<Dataset const> entries) {
    return write_json_atomic(registry_path(app_dir), registry_to_json(entries));
}

Result<std::vector<Dataset>> list_datasets(std::filesystem::path const& app_dir) {
    auto entries = TRY(read_registry(registry_path(app_dir)));
    return validate_registry_ids(std::move(entries));
}

Result<std::vector<Dataset>> ensure_registry(std::filesystem::path const& app_dir) {
    // Covers the existence check and the write together; otherwise another holder could create the
    // registry in between and have it overwritten.
    std::lock_guard registry_lock(REGISTRY_LOCK);
    auto const file = registry_path(app_dir);

    // Only a file that is certainly missing is created; any other trouble
    // (a folder in the way, no permission) is left to the reader to report,
    // so an existing registry is never replaced.
    std::error_code ignored;
    // Links are not followed, so a dangling link counts as present and is not replaced.
    if (std::filesystem::symlink_status(file, ignored).type() == std::filesystem::file_type::not_found) {
        std::vector<Dataset> entries{Dataset{
            .id = std::string(kDefaultDatasetId),
            .label = std::string(kDefaultLabel),
            .kind = DatasetKind::Local,
            .cognito_sub = std::nullopt,
            .linked_from = std::nullopt,
            .is_default = true,
            .created_at = format_created_at(clock::now()),
        }};
        TRY(write_registry(app_dir, entries));
        return entries;
    }
    auto entries = TRY(read_registry(file));
    return validate_registry_ids(std::move(entries));
}

void remove_dataset_entry(std::vector<Dataset>& entries, std::string_view dataset_id) {
    // An id that is not in the list leaves it unchanged.
    std::erase_if(entries, [&](Dataset const& entry) { return entry.id == dataset_id; });
}

Result<void> ensure_dataset_id_free(std::span<Dataset const> entries, std::string_view dataset_id,
                                    std::filesystem::path const& folder) {
    bool const listed =
        std::any_of(entries.begin(), entries.end(), [&](Dataset const& entry) { return entry.id == dataset_id; });
    std::error_code ignored;
    // A status that cannot be read also counts as occupied, so doubt leads to a refusal and not to
    // reusing a folder.
    bool const occupied =
        std::filesystem::symlink_status(folder, ignored).type() != std::filesystem::file_type::not_found;
    if (listed || occupied) return fail(AppError::file(fmt::format("Dataset {} already exists", dataset_id)));
    return {};
}

// ------------------------------------------------------------ label numbers

std::optional<std::uint32_t> parse_local_label_number(std::string_view label) {
    if (!label.starts_with(kLocalLabelPrefix)) return std::nullopt;
    auto const digits = label.substr(kLocalLabelPrefix.size());
    // Ten digits are the length of 4294967295. The limit keeps the value at or below 9999999999,
    // which fits in 64 bits, so from_chars cannot overflow below.
    if (digits.empty() || digits.size() > 10) return std::nullopt;
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    // Refuses "Local Profile 07" but accepts "Local Profile 0", so each number has one spelling.
    if (digits.size() > 1 && digits.front() == '0') return std::nullopt;
    std::uint64_t value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Ten digits can still exceed 32 bits: 4294967296 is refused here instead of wrapping to 0 in
    // the cast.
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

std::uint32_t highest_local_label_number(std::span<Dataset const> entries) {
    std::uint32_t highest = 0;
    for (auto const& entry : entries) {
        if (!is_usable_id(entry.id) || entry.kind != DatasetKind::Local || entry.is_default) continue;
        // Takes the maximum, not a count: labels numbered 2 and 7 give 7, and labels without a
        // valid number are passed over.
        if (auto const number = parse_local_label_number(entry.label)) highest = std::max(highest, *number);
    }
    return highest;
}

std::uint32_t read_label_sequence(std::filesystem::path const& app_dir) {
    auto const text = read_file(label_sequence_path(app_dir));
    // Falling back to 0 loses little, since next_local_label_number also looks at the registry:
    // with no counter and a highest label of 7, the next number is 8.
    if (!text) return 0;
    auto const record = json::read_record(*text, kLabelSequenceFields);
    if (!record) return 0;
    return std::get<std::uint32_t>(*record->front());
}

// Stores the number as given without comparing it with the old one, so the caller must not pass a
// lower value.
Result<void> write_label_sequence(std::filesystem::path const& app_dir, std::uint32_t highest_issued) {
    OrderedJson object;
    object["highest_issued"] = highest_issued;
    return write_json_atomic(label_sequence_path(app_dir), object);
}

std::uint32_t next_local_label_number(std::uint32_t highest_issued, std::uint32_t highest_in_registry) {
    // The counter remembers numbers whose profiles are gone: with 5 issued and 3 the highest in
    // the registry, the next is 6, not 4.
    std::uint32_t const highest = std::max(highest_issued, highest_in_registry);
    // Adding one here would wrap to 0; at the limit the same number is given out again.
    if (highest == std::numeric_limits<std::uint32_t>::max()) return highest;
    return highest + 1;
}

// The inverse of parse_local_label_number: 7 gives "Local Profile 7", which parses back to 7.
std::string local_label(std::uint32_t number) { return fmt::format("{}{}", kLocalLabelPrefix, number); }

} // namespace lodra::storage::datasets
