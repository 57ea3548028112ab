#include "update/Rfc3339.h"

#include <string>

namespace ruvia::update {
namespace {

bool is_leap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}
int days_in_month(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && is_leap(y) ? 29 : days[m - 1];
}

class Reader {
  public:
    explicit Reader(std::string_view t) : t_(t) {}
    std::size_t pos() const { return i_; }
    bool at_end() const { return i_ >= t_.size(); }
    char peek() const { return t_[i_]; }

    Status digits(int count, int& out, const char* what) {
        out = 0;
        for (int k = 0; k < count; ++k) {
            if (at_end())
                return make_error(std::string("premature end of input while reading the ") + what);
            char c = t_[i_];
            if (c < '0' || c > '9')
                return unexpected(what);
            out = out * 10 + (c - '0');
            ++i_;
        }
        return {};
    }
    Status literal(char a, char b, const char* what) {
        if (at_end())
            return make_error(std::string("premature end of input, expected ") + what);
        char c = t_[i_];
        if (c != a && c != b)
            return unexpected(what);
        ++i_;
        return {};
    }
    Error unexpected(const char* what) const {
        return make_error(std::string("invalid character at offset ") + std::to_string(i_) +
                          " while reading the " + what);
    }
    void next() { ++i_; }

  private:
    std::string_view t_;
    std::size_t i_ = 0;
};

Error out_of_range(const char* what) {
    return make_error(std::string(what) + " out of range");
}

Status read_date(Reader& r, DateTime& d) {
    if (auto s = r.digits(4, d.year, "year"); !s)
        return s.error();
    if (auto s = r.literal('-', '-', "'-' after the year"); !s)
        return s.error();
    if (auto s = r.digits(2, d.month, "month"); !s)
        return s.error();
    if (d.month < 1 || d.month > 12)
        return out_of_range("month");
    if (auto s = r.literal('-', '-', "'-' after the month"); !s)
        return s.error();
    if (auto s = r.digits(2, d.day, "day"); !s)
        return s.error();
    if (d.day < 1 || d.day > days_in_month(d.year, d.month))
        return out_of_range("day of month");
    return {};
}

Status read_time_of_day(Reader& r, DateTime& d) {
    if (auto s = r.digits(2, d.hour, "hour"); !s)
        return s.error();
    if (d.hour > 23)
        return out_of_range("hour");
    if (auto s = r.literal(':', ':', "':' after the hour"); !s)
        return s.error();
    if (auto s = r.digits(2, d.minute, "minute"); !s)
        return s.error();
    if (d.minute > 59)
        return out_of_range("minute");
    if (auto s = r.literal(':', ':', "':' after the minute"); !s)
        return s.error();
    if (auto s = r.digits(2, d.second, "second"); !s)
        return s.error();
    if (d.second > 60)
        return out_of_range("second");
    return {};
}

// Digits past the ninth are read and dropped: the value keeps nanoseconds.
Status read_fraction(Reader& r, DateTime& d) {
    if (r.at_end() || r.peek() != '.')
        return {};
    r.next();
    int count = 0;
    while (!r.at_end() && r.peek() >= '0' && r.peek() <= '9') {
        int digit = 0;
        if (auto s = r.digits(1, digit, "fraction of a second"); !s)
            return s.error();
        if (count < 9)
            d.nanosecond = d.nanosecond * 10 + static_cast<std::uint32_t>(digit);
        ++count;
    }
    if (count == 0)
        return r.unexpected("fraction of a second");
    for (int k = count; k < 9; ++k)
        d.nanosecond *= 10;
    return {};
}

Status read_numeric_offset(Reader& r, char sign, DateTime& d) {
    int oh = 0, om = 0;
    if (auto s = r.digits(2, oh, "offset hour"); !s)
        return s.error();
    if (oh > 23)
        return out_of_range("offset hour");
    if (auto s = r.literal(':', ':', "':' in the time offset"); !s)
        return s.error();
    if (auto s = r.digits(2, om, "offset minute"); !s)
        return s.error();
    if (om > 59)
        return out_of_range("offset minute");
    d.offset_minutes = (sign == '-' ? -1 : 1) * (oh * 60 + om);
    return {};
}

Status read_offset(Reader& r, DateTime& d) {
    if (r.at_end())
        return make_error("premature end of input, expected a time offset");
    const char c = r.peek();
    if (c == 'Z' || c == 'z') {
        r.next();
        return {};
    }
    if (c == '+' || c == '-') {
        r.next();
        return read_numeric_offset(r, c, d);
    }
    return r.unexpected("time offset");
}

} // namespace

Result<DateTime> parse_rfc3339(std::string_view text) {
    Reader r(text);
    DateTime d;
    if (auto s = read_date(r, d); !s)
        return s.error();
    if (auto s = r.literal('T', 't', "'T' between date and time"); !s)
        return s.error();
    if (auto s = read_time_of_day(r, d); !s)
        return s.error();
    if (auto s = read_fraction(r, d); !s)
        return s.error();
    if (auto s = read_offset(r, d); !s)
        return s.error();
    if (!r.at_end())
        return make_error("trailing input at offset " + std::to_string(r.pos()));
    return d;
}

} // namespace ruvia::update
