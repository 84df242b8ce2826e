/*
 * Turns a document into word or character n-grams. The constructor checks the options and, for
 * word analysis only, translates a Python-style token pattern and compiles it with PCRE2. A
 * document is first preprocessed (lower case, accents); word analysis then matches tokens, drops
 * stop words and joins neighbours, while the character modes fold white space and cut by code
 * points. Tokens travel as views into the preprocessed text, so that buffer must outlive them.
 * Matching uses a scratch block per thread, not one held by the analyzer.
 */
#include "framekit/text/text_analyzer.h"

// Must come before pcre2.h, which uses it to map the generic pcre2_ names to the 8-bit functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

#include "framekit/base/errors.h"
#include "framekit/text/text_messages.h"

namespace framekit::text {

// Owns the compiled pattern, so it is also freed when the constructor throws after compiling.
// group tells match_tokens to return the capture group in place of the whole match.
struct TextAnalyzer::Compiled {
    pcre2_code* code = nullptr;
    bool group = false;
    ~Compiled() { pcre2_code_free(code); }
};

namespace {

using icu::UnicodeString;

bool ascii_only(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Python's str.isspace: what "\s" of its patterns and str.split() see.
bool py_space(UChar32 ch) { return u_isUWhiteSpace(ch) || (ch >= 0x1c && ch <= 0x1f); }

// NFKD splits an accented letter into its base and combining marks, and the loop drops the marks:
// "é" becomes "e". Ascii mode drops everything outside ASCII, so "ø", which has no decomposition,
// disappears there but stays in the other mode. If ICU reports an error, the text comes back
// unchanged.
UnicodeString strip(const UnicodeString& s, StripAccents how) {
    UErrorCode err = U_ZERO_ERROR;
    const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(err);
    if (U_FAILURE(err)) return s;
    const UnicodeString norm = nfkd->normalize(s, err);
    if (U_FAILURE(err)) return s;
    UnicodeString out;
    for (int32_t i = 0; i < norm.length();) {
        const UChar32 ch = norm.char32At(i);
        // Code points above U+FFFF take two UTF-16 units, so the index moves by the length of the
        // character read.
        i += U16_LENGTH(ch);
        if (how == StripAccents::Ascii ? ch < 0x80 : u_getCombiningClass(ch) == 0) out.append(ch);
    }
    return out;
}

std::vector<UChar32> code_points(std::string_view s) {
    const UnicodeString u = UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
    std::vector<UChar32> out;
    out.reserve(static_cast<std::size_t>(u.length()));
    for (int32_t i = 0; i < u.length();) {
        const UChar32 ch = u.char32At(i);
        i += U16_LENGTH(ch);
        out.push_back(ch);
    }
    return out;
}

// Runs of two or more white spaces folded to one blank (a single white
// space stays as it is), as the toolkit's r"\s\s+" substitution does.
std::vector<UChar32> folded(std::string_view s) {
    const std::vector<UChar32> cps = code_points(s);
    std::vector<UChar32> out;
    out.reserve(cps.size());
    for (std::size_t i = 0; i < cps.size();) {
        if (py_space(cps[i]) && i + 1 < cps.size() && py_space(cps[i + 1])) {
            while (i < cps.size() && py_space(cps[i])) ++i;
            out.push_back(' ');
        } else {
            out.push_back(cps[i++]);
        }
    }
    return out;
}

std::string utf8(const UChar32* p, std::size_t n) {
    UnicodeString u;
    for (std::size_t i = 0; i < n; ++i) u.append(p[i]);
    std::string s;
    u.toUTF8String(s);
    return s;
}

std::string pcre2_message(int code) {
    PCRE2_UCHAR buf[256];
    const int n = pcre2_get_error_message(code, buf, sizeof buf);
    return n < 0 ? std::to_string(code) : std::string(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

// One match-data block per thread: two pairs hold the match and its group.
pcre2_match_data* thread_match_data() {
    struct Holder {
        // Two pairs are enough because the constructor rejects patterns with more than one group.
        // The next match on the same thread overwrites the block, so offsets must be read before
        // then.
        pcre2_match_data* md = pcre2_match_data_create(2, nullptr);
        ~Holder() { pcre2_match_data_free(md); }
    };
    thread_local Holder holder;
    return holder.md;
}

}  // namespace

// Translates a Python pattern for PCRE2. Leading flag groups are removed; i, m, s and x are
// gathered into one group, "a" is reported through ascii, and the other letters are dropped.
// "(?iu)a\Z" becomes "(?i)a\z".
Pcre2Pattern pcre2_pattern(std::string_view p) {
    Pcre2Pattern out;
    std::string flags;
    // Leading inline flag groups such as "(?u)", "(?U)", "(?iu)".
    for (;;) {
        if (p.size() < 4 || p.substr(0, 2) != "(?") break;
        const std::size_t close = p.find(')');
        if (close == std::string_view::npos) break;
        const std::string_view letters = p.substr(2, close - 2);
        // Stops at groups that are not pure flags, such as "(?:", which belong to the pattern
        // itself.
        if (letters.empty() || letters.find_first_not_of("aiLmsuxU") != std::string_view::npos) break;
        for (const char c : letters) {
            if (c == 'a') out.ascii = true;
            else if (c == 'i' || c == 'm' || c == 's' || c == 'x') {
                if (flags.find(c) == std::string::npos) flags += c;
            }
        }
        p.remove_prefix(close + 1);
    }
    if (!flags.empty()) out.pattern = "(?" + flags + ")";
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (p[i] == '\\' && i + 1 < p.size()) {
            // Python's \Z matches only at the very end, which PCRE2 writes as \z; its own \Z also
            // matches before a final newline. Escapes are copied in pairs, so an escaped backslash
            // followed by a plain Z is left alone.
            out.pattern += p[i + 1] == 'Z' ? "\\z" : std::string{p[i], p[i + 1]};
            ++i;
        } else {
            out.pattern += p[i];
        }
    }
    return out;
}

TextAnalyzer::TextAnalyzer(AnalyzerOptions options) : options_(std::move(options)) {
    const int lo = options_.ngram_min, hi = options_.ngram_max;
    if (lo > hi) throw ValueError(fmt::format(fmt::runtime(msg::kNgramRange), lo, hi));
    if (lo < 1) throw ValueError(fmt::format(fmt::runtime(msg::kNgramBelowOne), lo, hi));
    // The character modes leave compiled_ null and stop_ empty; match_tokens then finds no tokens.
    if (options_.analyzer != Analyzer::Word) return;
    stop_.insert(options_.stop_words.begin(), options_.stop_words.end());
    const Pcre2Pattern pat = pcre2_pattern(options_.token_pattern);
    int err = 0;
    PCRE2_SIZE offset = 0;
    // PCRE2_UCP makes \w, \d and \b follow Unicode, as Python does for text, unless the pattern
    // asked for ASCII. PCRE2_MATCH_INVALID_UTF lets matching go on around malformed bytes instead
    // of failing.
    const uint32_t flags = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | (pat.ascii ? 0u : PCRE2_UCP);
    auto compiled = std::make_shared<Compiled>();
    compiled->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pat.pattern.data()), pat.pattern.size(), flags, &err,
                                   &offset, nullptr);
    if (compiled->code == nullptr)
        throw ValueError(fmt::format(fmt::runtime(msg::kBadPattern), options_.token_pattern, offset, pcre2_message(err)));
    uint32_t groups = 0;
    pcre2_pattern_info(compiled->code, PCRE2_INFO_CAPTURECOUNT, &groups);
    if (groups > 1) throw ValueError(std::string(msg::kTooManyGroups));
    compiled->group = groups == 1;
    pcre2_jit_compile(compiled->code, PCRE2_JIT_COMPLETE);  // the interpreter serves where JIT is missing
    compiled_ = std::move(compiled);
}

std::string TextAnalyzer::preprocess(std::string_view doc) const {
    const bool lower = options_.lowercase;
    const bool accents = options_.strip_accents != StripAccents::None;
    // Plain ASCII has no accents to strip, so lowering the letters is all the work and ICU is not
    // needed.
    if (ascii_only(doc)) {
        std::string out(doc);
        if (lower)
            for (char& c : out)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    // Returned byte for byte; the trip through UTF-16 would replace malformed bytes.
    if (!lower && !accents) return std::string(doc);
    UnicodeString u = UnicodeString::fromUTF8(icu::StringPiece(doc.data(), static_cast<int32_t>(doc.size())));
    // The root locale keeps the result independent of the machine's language settings, such as the
    // Turkish rules for "I".
    if (lower) u.toLower(icu::Locale::getRoot());
    if (accents) u = strip(u, options_.strip_accents);
    std::string out;
    u.toUTF8String(out);
    return out;
}

// The tokens are views into text, which the caller must keep alive and unchanged while using them.
void TextAnalyzer::match_tokens(std::string_view text, std::vector<std::string_view>& tokens) const {
    tokens.clear();
    if (!compiled_) return;
    pcre2_match_data* md = thread_match_data();
    const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    PCRE2_SIZE start = 0;
    uint32_t options = 0;
    // re.findall: matches do not overlap; after an empty match the next one
    // may start at the same place only when it is not empty.
    while (start <= text.size()) {
        const int rc = pcre2_match(compiled_->code, subject, text.size(), start, options, md, nullptr);
        if (rc == PCRE2_ERROR_NOMATCH) break;
        if (rc < 0) throw ValueError(fmt::format(fmt::runtime(msg::kMatchFailed), options_.token_pattern, pcre2_message(rc)));
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
        if (compiled_->group) {
            // A group that took no part in the match yields an empty token, as in re.findall.
            const bool set = rc >= 2 && ov[2] != PCRE2_UNSET;
            tokens.push_back(set ? text.substr(ov[2], ov[3] - ov[2]) : std::string_view());
        } else {
            tokens.push_back(text.substr(ov[0], ov[1] - ov[0]));
        }
        start = ov[1];
        options = ov[0] == ov[1] ? PCRE2_NOTEMPTY_ATSTART : 0;
    }
}

std::vector<std::string> TextAnalyzer::tokenize(std::string_view text) const {
    std::vector<std::string_view> views;
    match_tokens(text, views);
    return {views.begin(), views.end()};
}

// text is the storage behind tokens, so the caller owns both and must not change it while the
// tokens are in use. Stop words are compared after preprocessing: with lowercase on, a listed
// "The" never matches.
void TextAnalyzer::word_tokens(std::string_view doc, std::string& text, std::vector<std::string_view>& tokens) const {
    text = preprocess(doc);
    match_tokens(text, tokens);
    if (!stop_.empty())
        std::erase_if(tokens, [&](std::string_view t) { return stop_.count(std::string(t)) > 0; });
}

void TextAnalyzer::analyze(std::string_view doc, const std::function<void(std::string&&)>& emit) const {
    const auto lo = static_cast<std::size_t>(options_.ngram_min);
    const auto hi = static_cast<std::size_t>(options_.ngram_max);
    if (options_.analyzer == Analyzer::Word) {
        std::string buffer;
        std::vector<std::string_view> tokens;
        word_tokens(doc, buffer, tokens);
        // Shorter n-grams come first: a, b, c with sizes 1 to 2 gives a, b, c, "a b", "b c". Stop
        // words are already gone, so words on either side of one become neighbours.
        for (std::size_t n = lo; n <= hi && n <= tokens.size(); ++n) {
            for (std::size_t i = 0; i + n <= tokens.size(); ++i) {
                std::string g(tokens[i]);
                for (std::size_t q = 1; q < n; ++q) {
                    g += ' ';
                    g += tokens[i + q];
                }
                emit(std::move(g));
            }
        }
        return;
    }
    // Sizes are counted in code points, not bytes, so an n-gram never splits a UTF-8 character.
    const std::vector<UChar32> t = folded(preprocess(doc));
    if (options_.analyzer == Analyzer::Char) {
        for (std::size_t n = lo; n <= hi && n <= t.size(); ++n)
            for (std::size_t i = 0; i + n <= t.size(); ++i) emit(utf8(t.data() + i, n));
        return;
    }
    for (std::size_t i = 0; i < t.size();) {
        while (i < t.size() && py_space(t[i])) ++i;
        if (i == t.size()) break;
        // Each word is padded with a blank on both sides, so n-grams show where it starts and ends
        // but do not cross into the next word.
        std::vector<UChar32> w{' '};
        while (i < t.size() && !py_space(t[i])) w.push_back(t[i++]);
        w.push_back(' ');
        for (std::size_t n = lo; n <= hi; ++n) {
            std::size_t offset = 0;
            // "ab" is padded to four characters: size 3 gives " ab" and "ab ", while size 5 is cut
            // to the whole " ab ". A size that gives only this one piece ends the loop, since
            // larger sizes would repeat it.
            emit(utf8(w.data(), std::min(n, w.size())));
            while (offset + n < w.size()) {
                ++offset;
                emit(utf8(w.data() + offset, std::min(n, w.size() - offset)));
            }
            if (offset == 0) break;  // a word shorter than n counts once
        }
    }
}

std::vector<std::string> TextAnalyzer::analyze(std::string_view doc) const {
    std::vector<std::string> out;
    analyze(doc, [&](std::string&& t) { out.push_back(std::move(t)); });
    return out;
}

}  // namespace framekit::text
