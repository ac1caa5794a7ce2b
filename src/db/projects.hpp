// Savings projects: `projects`, `project_contributions` and `project_images`.
// This module owns those tables; other domains ask it instead of querying
// them (an account holding money set aside for a project cannot be deleted,
// the project advice reads the accounts with unallocated money).
//
// A project is never deleted, only archived: archived projects leave every
// list of active projects, the totals, the summary and the allocation, but
// their contributions keep earmarking account money. Contributions move no
// money; they only say which part of an account's balance is spoken for.
//
// Times written here ("created_at", "updated_at", "archived_at",
// "uploaded_at") are SQLite's "YYYY-MM-DD HH:MM:SS" UTC text of the pinnable
// clock, bound as Unix seconds, never SQLite's own 'now'.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/json_writer.hpp"
#include "core/record.hpp"
#include "db/connection.hpp"

namespace lodra::db::projects {

struct Project {
    std::int64_t id = 0;
    std::string name; // trimmed of Unicode White_Space
    std::int64_t target_cents = 0;
    std::optional<std::string> target_date; // as received; meant to be "YYYY-MM-DD"
    std::int32_t priority = 0;              // lower comes first
    std::optional<std::string> icon;
    std::optional<std::string> color;
    std::optional<std::string> archived_at; // null while active
    std::string created_at;
    std::string updated_at;

    OrderedJson to_json() const;
    void write_json(json::Writer& writer) const;
    friend bool operator==(Project const&, Project const&) = default;
};

struct ProjectContribution {
    std::int64_t id = 0;
    std::int64_t project_id = 0;
    std::int64_t account_id = 0;
    std::int64_t amount_cents = 0;
    std::string source; // "manual" or "suggested"
    std::string date;
    std::string created_at;

    OrderedJson to_json() const;
    void write_json(json::Writer& writer) const;
    friend bool operator==(ProjectContribution const&, ProjectContribution const&) = default;
};

struct ProjectSavedTotal {
    std::int64_t project_id = 0;
    std::int64_t saved_cents = 0;
    OrderedJson to_json() const;
    void write_json(json::Writer& writer) const;
};

struct SavingsProjectsSummary {
    std::int64_t active_project_count = 0;
    std::int64_t total_saved_cents = 0;
    std::int64_t total_target_cents = 0;
    OrderedJson to_json() const;
};

struct EarmarkSegment {
    std::int64_t project_id = 0;
    std::string project_name;
    std::int64_t earmarked_cents = 0;
    friend bool operator==(EarmarkSegment const&, EarmarkSegment const&) = default;
};

struct AccountEarmarkBreakdown {
    std::int64_t account_id = 0;
    std::int64_t balance_cents = 0;
    std::int64_t earmarked_cents = 0;
    std::int64_t unallocated_cents = 0;
    std::vector<EarmarkSegment> segments; // largest earmark first, ties by project name
    OrderedJson to_json() const;
};

// A chequing or savings account with money no project has earmarked. Read by
// the project advice; never sent to the page.
struct UnallocatedAccount {
    std::int64_t id = 0;
    std::string name;
    std::string account_type;
    std::int64_t unallocated_cents = 0;
    friend bool operator==(UnallocatedAccount const&, UnallocatedAccount const&) = default;
};

// The fields of create_project and update_project.
struct ProjectInput {
    std::string name;
    std::int64_t target_cents = 0;
    std::optional<std::string> target_date;
    std::optional<std::int32_t> priority;
    std::optional<std::string> icon;
    std::optional<std::string> color;
};

struct ContributionInput {
    std::string source; // "manual" or "suggested", exactly
    std::string date;
    std::int64_t project_id = 0;
    std::int64_t account_id = 0;
    std::int64_t amount_cents = 0;
};

// One row of a confirmed monthly allocation, as the page sends it (an object
// with these four members, or an array of the four values in this order).
struct ProjectAllocationInput {
    std::int64_t project_id = 0;
    std::int64_t account_id = 0;
    std::int64_t amount_cents = 0;
    std::string date;
};

// One active project with its saved total, for the monthly allocation.
struct AllocationProjectRow {
    std::int64_t id = 0;
    std::string name;
    std::int32_t priority = 0;
    std::int64_t target_cents = 0;
    std::optional<std::string> target_date; // as stored
    std::int64_t saved_cents = 0;
};

// One active project with what it saved in all and since the window start,
// for its pace.
struct PaceInputRow {
    std::int64_t id = 0;
    std::int64_t target_cents = 0;
    std::optional<std::string> target_date; // as stored
    std::string created_at;                 // "YYYY-MM-DD HH:MM:SS"
    std::int64_t saved_cents = 0;
    std::int64_t recent_cents = 0;
};

// The suggested contributions dated in one month.
struct MonthSettlement {
    std::optional<std::string> settled_date; // the latest date; none without any row
    std::int64_t confirmed_total_cents = 0;
    std::int64_t confirmed_project_count = 0;
};

// ----------------------------------------------------------------- pictures

// An encoded thumbnail as stored: "image/png" or "image/jpeg", at most
// kMaxStoredThumbnailBytes.
struct Thumbnail {
    std::vector<std::byte> bytes;
    std::string mime_type;
};
inline constexpr std::size_t kMaxStoredThumbnailBytes = 65'536;

struct ProjectImageMeta {
    std::int64_t project_id = 0;
    std::string mime_type;
    std::string original_filename;
    std::int64_t byte_size = 0;
    std::string uploaded_at;

    OrderedJson to_json() const;
    void write_json(json::Writer& writer) const;
    // The audit value: the same members in alphabetical order.
    std::optional<std::string> audit_text() const;
    friend bool operator==(ProjectImageMeta const&, ProjectImageMeta const&) = default;
};

// A stored picture without its thumbnail.
struct StoredProjectImage {
    ProjectImageMeta meta;
    std::vector<std::byte> bytes;
};

// The page's view of a whole picture: the metadata and the bytes in Base64.
struct ProjectImage {
    ProjectImageMeta meta;
    std::string image_base64;
    OrderedJson to_json() const;
};

struct ProjectThumbnail {
    std::int64_t project_id = 0;
    std::string mime_type;
    std::string image_base64;
    OrderedJson to_json() const;
    void write_json(json::Writer& writer) const;
};

} // namespace lodra::db::projects

// The field lists of the records above: JSON keys and columns, in order.
namespace lodra {
template <>
struct RecordTraits<db::projects::Project> {
    using T = db::projects::Project;
    static constexpr std::string_view name = "Project";
    static constexpr auto fields =
        std::make_tuple(field("id", &T::id), field("name", &T::name), field("target_cents", &T::target_cents),
                        field("target_date", &T::target_date), field("priority", &T::priority), field("icon", &T::icon),
                        field("color", &T::color), field("archived_at", &T::archived_at),
                        field("created_at", &T::created_at), field("updated_at", &T::updated_at));
};
template <>
struct RecordTraits<db::projects::ProjectContribution> {
    using T = db::projects::ProjectContribution;
    static constexpr std::string_view name = "ProjectContribution";
    static constexpr auto fields =
        std::make_tuple(field("id", &T::id), field("project_id", &T::project_id), field("account_id", &T::account_id),
                        field("amount_cents", &T::amount_cents), field("source", &T::source), field("date", &T::date),
                        field("created_at", &T::created_at));
};
template <>
struct RecordTraits<db::projects::ProjectSavedTotal> {
    using T = db::projects::ProjectSavedTotal;
    static constexpr std::string_view name = "ProjectSavedTotal";
    static constexpr auto fields =
        std::make_tuple(field("project_id", &T::project_id), field("saved_cents", &T::saved_cents));
};
template <>
struct RecordTraits<db::projects::SavingsProjectsSummary> {
    using T = db::projects::SavingsProjectsSummary;
    static constexpr std::string_view name = "SavingsProjectsSummary";
    static constexpr auto fields = std::make_tuple(field("active_project_count", &T::active_project_count),
                                                   field("total_saved_cents", &T::total_saved_cents),
                                                   field("total_target_cents", &T::total_target_cents));
};
template <>
struct RecordTraits<db::projects::EarmarkSegment> {
    using T = db::projects::EarmarkSegment;
    static constexpr std::string_view name = "EarmarkSegment";
    static constexpr auto fields =
        std::make_tuple(field("project_id", &T::project_id), field("project_name", &T::project_name),
                        field("earmarked_cents", &T::earmarked_cents));
};
template <>
struct RecordTraits<db::projects::ProjectAllocationInput> {
    using T = db::projects::ProjectAllocationInput;
    static constexpr std::string_view name = "ProjectAllocationInput";
    static constexpr auto fields =
        std::make_tuple(field("project_id", &T::project_id), field("account_id", &T::account_id),
                        field("amount_cents", &T::amount_cents), field("date", &T::date));
};
template <>
struct RecordTraits<db::projects::ProjectImageMeta> {
    using T = db::projects::ProjectImageMeta;
    static constexpr std::string_view name = "ProjectImageMeta";
    static constexpr auto fields =
        std::make_tuple(field("project_id", &T::project_id), field("mime_type", &T::mime_type),
                        field("original_filename", &T::original_filename), field("byte_size", &T::byte_size),
                        field("uploaded_at", &T::uploaded_at));
};
template <>
struct RecordTraits<db::projects::ProjectThumbnail> {
    using T = db::projects::ProjectThumbnail;
    static constexpr std::string_view name = "ProjectThumbnail";
    static constexpr auto fields =
        std::make_tuple(field("project_id", &T::project_id), field("mime_type", &T::mime_type),
                        field("image_base64", &T::image_base64));
};
} // namespace lodra

namespace lodra::db::projects {

// ----------------------------------------------------------------- projects

// Refuses a trimmed name that is empty ("name"), then a target of zero or
// less ("target_cents").
Result<void> validate_project_fields(std::string_view trimmed_name, std::int64_t target_cents);

// Without a priority the project goes after every active one.
Result<Project> create_project(Connection& connection, ProjectInput const& input);
// Overwrites all six fields (an absent optional stores NULL, an absent
// priority 0), archived or not; "Project not found" when no row changed.
Result<Project> update_project(Connection& connection, std::int64_t id, ProjectInput const& input);
// "Project not found" when no active row has that id.
Result<Project> archive_project(Connection& connection, std::int64_t id);
// Archived or not; "Query returned no rows" without a row.
Result<Project> get_project(Connection& connection, std::int64_t id);
// Ordered by priority, then id.
Result<std::vector<Project>> list_active_projects(Connection& connection);

struct PriorityChange {
    std::int64_t project_id = 0;
    std::optional<std::string> old_json; // null when the text cannot be written as JSON
    std::optional<std::string> new_json;
};
// Gives the active projects the priorities 0..n-1 in the submitted order, in
// one transaction; every refusal is on "project_ids" and writes nothing. The
// changes are those projects whose priority moved, in submitted order.
Result<std::vector<PriorityChange>> reorder_projects(Connection& connection,
                                                     std::vector<std::int64_t> const& project_ids);

// ------------------------------------------------------------ contributions

// The checks in order (amount, trimmed date, source, active project, account),
// then the insert with the trimmed date.
Result<ProjectContribution> create_contribution(Connection& connection, ContributionInput const& input);
// The one insert of a contribution, no check made: callers validate first.
Result<void> insert_contribution(Connection& connection, std::int64_t project_id, std::int64_t account_id,
                                 std::int64_t amount_cents, std::string_view source, std::string_view date);
Result<bool> project_is_active(Connection& connection, std::int64_t project_id);
Result<bool> account_exists(Connection& connection, std::int64_t account_id);
// "Query returned no rows" without a row.
Result<ProjectContribution> get_contribution(Connection& connection, std::int64_t id);
// The row as it was; "Query returned no rows" without one.
Result<ProjectContribution> delete_contribution(Connection& connection, std::int64_t id);
// Latest date first (as text), then latest id; archived projects included.
Result<std::vector<ProjectContribution>> list_contributions(Connection& connection, std::int64_t project_id);

// One total per active project (0 without contributions), by project id.
Result<std::vector<ProjectSavedTotal>> get_saved_totals(Connection& connection);
Result<SavingsProjectsSummary> get_savings_summary(Connection& connection);
// The account's balance, the projects (archived ones too) earmarking it and
// what is left; a missing account is Validation "Account not found".
Result<AccountEarmarkBreakdown> get_account_earmark_breakdown(Connection& connection, std::int64_t account_id);

// The distinct names of the savings projects (archived ones included) that
// have contributions drawn on the account, ORDER BY name.
Result<std::vector<std::string>> earmarked_project_names(Connection& connection, std::int64_t account_id);

// Chequing and savings accounts whose balance exceeds everything earmarked on
// them (by active and archived projects alike): largest unallocated amount
// first, ties by name.
Result<std::vector<UnallocatedAccount>> list_unallocated_accounts(Connection& connection);

// ------------------------------------------------------ allocation and pace

// The active projects in priority, then id order, each with its saved total.
Result<std::vector<AllocationProjectRow>> list_allocation_inputs(Connection& connection);

// The active projects in priority, then id order; `recent_cents` sums the
// contributions dated (as text) on or after `window_start`.
Result<std::vector<PaceInputRow>> list_pace_inputs(Connection& connection, std::string_view window_start);

// The suggested contributions whose date falls in `month` ("YYYY-MM").
Result<MonthSettlement> get_month_settlement(Connection& connection, std::string_view month);

// Stores the rows of a confirmed allocation as "suggested" contributions, in
// one transaction, and gives them back in input order. Rows of amount 0 are
// dropped first; the others are numbered from 1 and checked in turn
// (negative amount, project repeated, project not active, account missing,
// date not "YYYY-MM-DD" once trimmed); the first refusal writes nothing.
Result<std::vector<ProjectContribution>> confirm_allocations(Connection& connection,
                                                             std::vector<ProjectAllocationInput> const& rows);

// The config key holding the month ("YYYY-MM") whose suggestion was skipped.
inline constexpr std::string_view kSkippedMonthKey = "projects_suggestion_skipped_month";

// ----------------------------------------------------------------- pictures

// The picture of the project, archived or not; none without one.
Result<std::optional<StoredProjectImage>> get_project_image(Connection& connection, std::int64_t project_id);
// Its metadata; "Query returned no rows" without a picture.
Result<ProjectImageMeta> get_project_image_meta(Connection& connection, std::int64_t project_id);
// The guard of every write of the thumbnail columns: the mime type first,
// then the size (Database errors); none passes as none.
Result<std::optional<Thumbnail>> validated_thumbnail(std::optional<Thumbnail> thumbnail);
// Stores (or replaces, thumbnail included) the picture of an active project;
// "Project not found" on "project_id" otherwise.
Result<ProjectImageMeta> set_project_image(Connection& connection, std::int64_t project_id, std::string_view mime_type,
                                           std::string_view original_filename, std::span<std::byte const> bytes,
                                           std::optional<Thumbnail> thumbnail);
Result<void> delete_project_image(Connection& connection, std::int64_t project_id);
// Stores the thumbnail made from `made_from` only while the row still holds
// those picture bytes: the picture may have been replaced while the thumbnail
// was made without the lock.
Result<void> store_thumbnail(Connection& connection, std::int64_t project_id, std::span<std::byte const> made_from,
                             Thumbnail thumbnail);
// Active projects whose picture has no thumbnail yet, by project id.
Result<std::vector<std::int64_t>> list_images_missing_thumbnail(Connection& connection);
// The stored thumbnails of active projects, by project id.
Result<std::vector<ProjectThumbnail>> list_thumbnails(Connection& connection);

} // namespace lodra::db::projects
