/*
 * Turns the model's reply text into a StatementReading and writes its rows as JSON for the page.
 * read_statement_reply cuts the JSON out of the reply, read_response walks it down to single
 * transactions, and the rows are then counted. Errors travel up as plain strings and become an
 * AppError only at the top, so one unreadable transaction fails the whole reply. A category
 * proposal is the exception: normalise_proposal turns its reading errors into nothing. Counting
 * comes last because a kept proposal changes its row's confidence.
 */
#include "commands/import_reply.hpp"

#include <array>

#include "ai/cc_parser.hpp"
#include "ai/reply_json.hpp"
#include "commands/model_json.hpp"
#include "core/text.hpp"

namespace lodra::commands::import {

namespace {

using model_json::Presence;
using model_json::RecordShape;
using model_json::RecordView;

constexpr std::array<std::string_view, 2> kResponseFields = {"transactions", "unreadable"};
constexpr RecordShape kResponseShape{"AiResponse", kResponseFields, 1};

constexpr std::array<std::string_view, 6> kTransactionFields = {
    "merchant", "amount_cents", "date", "suggested_category_id", "confidence", "propose_category"};
constexpr RecordShape kTransactionShape{"AiTransaction", kTransactionFields, 5};

constexpr std::array<std::string_view, 3> kProposalFields = {"name", "group_id", "group_name"};
constexpr RecordShape kProposalShape{"AiProposedCategory", kProposalFields, 1};

// A required field's value: the reader refuses an absent one, so a present
// result always holds a value.
template <typename Reader>
auto required(Reader read, RecordView const& record, std::string_view name) -> std::expected<
    typename std::invoke_result_t<Reader, RecordView const&, std::string_view, Presence>::value_type::value_type,
    std::string> {
    // The reader returns an optional inside an expected, so the result is unwrapped twice. The
    // second step is valid only because Presence::Required is passed; with Optional, an absent
    // field would be dereferenced.
    auto value = read(record, name, Presence::Required);
    if (!value) return std::unexpected(std::move(value).error());
    return std::move(**value);
}

std::expected<ProposedCategory, std::string> read_proposal(Json const& value) {
    auto const record = TRY(RecordView::of(value, kProposalShape));
    ProposedCategory proposal;
    proposal.name = TRY(required(model_json::text_field, record, "name"));
    proposal.group_id = TRY(model_json::integer_field(record, "group_id", Presence::Optional));
    proposal.group_name = TRY(model_json::text_field(record, "group_name", Presence::Optional));
    return proposal;
}

std::expected<StatementTransaction, std::string> read_transaction(Json const& value) {
    auto const record = TRY(RecordView::of(value, kTransactionShape));
    StatementTransaction transaction;
    transaction.merchant = TRY(required(model_json::text_field, record, "merchant"));
    transaction.amount_cents = TRY(required(model_json::integer_field, record, "amount_cents"));
    transaction.date = TRY(required(model_json::text_field, record, "date"));
    transaction.suggested_category_id =
        TRY(model_json::integer_field(record, "suggested_category_id", Presence::Optional));
    transaction.confidence = TRY(required(model_json::number_field, record, "confidence"));
    auto const* proposal = TRY(model_json::any_field(record, "propose_category", Presence::Optional));
    // A null pointer means the field is absent, and a JSON null is handled the same way: both
    // leave the transaction without a proposal and with the model's confidence.
    if (proposal && !proposal->is_null()) {
        // A proposal named "Pets" on a row with confidence 0.95 brings that row to 0.0, so it
        // counts as flagged. With a blank name the proposal is dropped, 0.95 stands and the row
        // counts as automatic.
        transaction.propose_category = normalise_proposal(*proposal);
        // A proposal marks the row for review whatever the model's confidence.
        if (transaction.propose_category) transaction.confidence = 0.0;
    }
    return transaction;
}

std::expected<StatementReading, std::string> read_response(std::string_view json_text) {
    auto const document = TRY(model_json::read_document(json_text));
    // Refuses a top-level array before RecordView::of, which would otherwise accept a record
    // written as an array.
    if (!document.is_object()) return std::unexpected("invalid type: expected struct AiResponse");
    auto const record = TRY(RecordView::of(document, kResponseShape));
    StatementReading reading;
    auto const* transactions = TRY(model_json::array_field(record, "transactions", Presence::Required));
    reading.transactions.reserve(transactions->size());
    for (auto const& element : *transactions) reading.transactions.push_back(TRY(read_transaction(element)));
    if (auto const* unreadable = TRY(model_json::array_field(record, "unreadable", Presence::Optional)))
        for (auto const& element : *unreadable) reading.unreadable.push_back(TRY(model_json::as_text(element)));
    return reading;
}

template <typename T>
void put_optional(OrderedJson& object, char const* key, std::optional<T> const& value) {
    // The key is written even without a value, as null, so the object has the same keys for every
    // row.
    object[key] = value ? OrderedJson(*value) : OrderedJson(nullptr);
}

} // namespace

OrderedJson ProposedCategory::to_json() const {
    OrderedJson object = OrderedJson::object();
    object["name"] = name;
    put_optional(object, "group_id", group_id);
    put_optional(object, "group_name", group_name);
    return object;
}

OrderedJson StatementTransaction::to_json() const {
    OrderedJson object = OrderedJson::object();
    object["merchant"] = merchant;
    object["amount_cents"] = amount_cents;
    object["date"] = date;
    put_optional(object, "suggested_category_id", suggested_category_id);
    object["confidence"] = confidence;
    object["propose_category"] = propose_category ? propose_category->to_json() : OrderedJson(nullptr);
    return object;
}

std::optional<ProposedCategory> normalise_proposal(Json const& value) {
    auto proposal = read_proposal(value);
    if (!proposal) return std::nullopt;
    proposal->name = std::string(text::trim_white_space(proposal->name));
    if (proposal->name.empty()) return std::nullopt;
    // An id of 0 or below counts as no group. The name " Pets " with group_id 0 and group_name " "
    // therefore comes out as "Pets" with neither group field.
    if (proposal->group_id && *proposal->group_id <= 0) proposal->group_id.reset();
    if (proposal->group_name) {
        proposal->group_name = std::string(text::trim_white_space(*proposal->group_name));
        if (proposal->group_name->empty()) proposal->group_name.reset();
    }
    return *proposal;
}

Result<StatementReading> read_statement_reply(std::string_view reply) {
    auto reading = read_response(ai::extract_reply_json(reply));
    if (!reading) return fail(AppError::ai_service(kUnreadableReplyPrefix + reading.error(), true));
    for (auto const& transaction : reading->transactions)
        if (transaction.confidence < ai::cc_parser::kAutoConfidenceThreshold) ++reading->flagged_count;
    // Each row adds at most one to flagged_count, so this cannot drop below zero: 10 rows with 3
    // under the threshold leave 7. A confidence equal to the threshold counts as automatic.
    reading->auto_count = reading->transactions.size() - reading->flagged_count;
    return std::move(*reading);
}

} // namespace lodra::commands::import
