#include "core/http/json_body.h"

#include "core/http/http_limits.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace ombrix::http {
namespace {

using Json = nlohmann::ordered_json;

// Builds the document while the parser walks the text. The library's own
// builder inserts each key of an object with a linear search for an earlier
// copy of it, which makes an object of many keys quadratic; here each open
// object keeps a hash of its keys instead.
class BoundedBuilder final : public nlohmann::json_sax<Json> {
public:
    explicit BoundedBuilder(Json &root)
        : root_(root)
    {
    }

    const QString &error() const { return error_; }

    bool null() override { return add(Json(nullptr)) != nullptr; }
    bool boolean(bool value) override { return add(Json(value)) != nullptr; }
    bool number_integer(number_integer_t value) override { return add(Json(value)) != nullptr; }
    bool number_unsigned(number_unsigned_t value) override { return add(Json(value)) != nullptr; }
    bool number_float(number_float_t value, const string_t &) override { return add(Json(value)) != nullptr; }
    bool string(string_t &value) override { return add(Json(std::move(value))) != nullptr; }
    bool binary(binary_t &) override { return fail(QStringLiteral("body is not valid JSON")); }

    bool start_object(std::size_t) override { return open(Json::object()); }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool key(string_t &key) override
    {
        key_ = std::move(key);
        return true;
    }

    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override
    {
        if (error_.isEmpty())
            error_ = QStringLiteral("body is not valid JSON");
        return false;
    }

private:
    struct Open {
        Json *value;
        std::unordered_map<std::string, std::size_t> keys; // objects only: key → position
    };

    bool fail(QString why)
    {
        error_ = std::move(why);
        return false;
    }

    bool open(Json container)
    {
        if (open_.size() >= std::size_t(kMaxJsonDepth))
            return fail(QStringLiteral("JSON body is nested too deeply"));
        Json *added = add(std::move(container));
        if (!added)
            return false;
        open_.push_back({added, {}});
        return true;
    }

    bool close()
    {
        open_.pop_back();
        return true;
    }

    // Places a value where the parser is; the parent of the open container is
    // never touched while the container fills, so the returned pointer stays valid.
    Json *add(Json value)
    {
        if (++values_ > kMaxJsonValues) {
            fail(QStringLiteral("JSON body holds too many values"));
            return nullptr;
        }
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Open &parent = open_.back();
        if (parent.value->is_array()) {
            auto &array = parent.value->get_ref<Json::array_t &>();
            array.push_back(std::move(value));
            return &array.back();
        }
        auto &members = static_cast<Json::object_t::Container &>(parent.value->get_ref<Json::object_t &>());
        const auto [known, isNew] = parent.keys.try_emplace(key_, members.size());
        if (!isNew) {
            members[known->second].second = std::move(value);
            return &members[known->second].second;
        }
        members.emplace_back(key_, std::move(value));
        return &members.back().second;
    }

    Json &root_;
    std::vector<Open> open_;
    std::string key_;
    std::size_t values_ = 0;
    QString error_;
};

} // namespace

std::optional<nlohmann::ordered_json> parseJsonObject(std::string_view text, QString *error)
{
    Json root;
    BoundedBuilder builder(root);
    // The library's parser keeps its own nesting on the heap, so only the
    // builder's bounds decide how deep a body may go.
    const bool parsed = Json::sax_parse(text.begin(), text.end(), &builder);
    if (!parsed) {
        *error = builder.error().isEmpty() ? QStringLiteral("body is not valid JSON") : builder.error();
        return std::nullopt;
    }
    if (!root.is_object()) {
        *error = QStringLiteral("JSON body is not an object");
        return std::nullopt;
    }
    return root;
}

} // namespace ombrix::http
