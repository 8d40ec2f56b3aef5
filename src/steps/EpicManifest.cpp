#include "steps/EpicManifest.h"

#include "base/Text.h"
#include "patch/JsonRead.h"

namespace {

// Takes the member InstallLocation of a JSON object from the parser's events,
// keeping nothing else: memory stays that of one token however many values the
// text holds. Like findMember, the exact key counts first, else the last one
// that equals it ignoring letter case.
class InstallLocationReader : public nlohmann::json_sax<Json> {
public:
    std::optional<std::string> location() const
    {
        const std::optional<std::string>& chosen = exact_ ? exact_ : similar_;
        if (!topIsObject_ || !chosen || chosen->empty())
            return std::nullopt;
        return chosen;
    }

    bool null() override { return member(nullptr); }
    bool boolean(bool) override { return member(nullptr); }
    bool number_integer(number_integer_t) override { return member(nullptr); }
    bool number_unsigned(number_unsigned_t) override { return member(nullptr); }
    bool number_float(number_float_t, const string_t&) override { return member(nullptr); }
    bool string(string_t& text) override { return member(&text); }
    bool binary(binary_t&) override { return member(nullptr); }
    bool start_object(std::size_t) override
    {
        if (depth_ == 0)
            topIsObject_ = true;
        member(nullptr);
        ++depth_;
        return true;
    }
    bool start_array(std::size_t) override
    {
        member(nullptr);
        ++depth_;
        return true;
    }
    bool end_object() override { return leave(); }
    bool end_array() override { return leave(); }
    bool key(string_t& name) override
    {
        if (depth_ == 1)
            key_ = name;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    // A value has begun; when it is a member of the top object named like
    // InstallLocation, its text (empty text when it is not text) is kept.
    bool member(const std::string* text)
    {
        if (depth_ != 1)
            return true;
        if (key_ == "InstallLocation")
            exact_ = text ? *text : std::string();
        else if (equalsIgnoringAsciiCase(key_, "InstallLocation"))
            similar_ = text ? *text : std::string();
        return true;
    }

    bool leave()
    {
        --depth_;
        return true;
    }

    std::size_t depth_ = 0;
    bool topIsObject_ = false;
    std::string key_;
    std::optional<std::string> exact_;
    std::optional<std::string> similar_;
};

} // namespace

std::optional<std::string> epicInstallLocation(std::span<const std::byte> text)
{
    InstallLocationReader reader;
    auto begin = reinterpret_cast<const char*>(text.data());
    if (!Json::sax_parse(begin, begin + text.size(), &reader))
        return std::nullopt;
    return reader.location();
}
