// cbind and rbind.
#include <algorithm>
#include <string>
#include <unordered_map>

#include "framekit/frame/frame.h"
#include "framekit/frame/messages.h"

namespace framekit {

namespace {

// The rows of the frames side by side: those of the first with columns;
// without `force` every other one must have as many, with it the most.
size_t cbind_rows(const std::vector<Frame>& frames, bool force) {
    size_t nrows = 0;
    bool first = true;
    for (const auto& f : frames) {
        if (f.ncols() == 0) continue;
        if (first) {
            nrows = f.nrows();
            first = false;
        } else if (f.nrows() != nrows) {
            if (!force)
                throw ValueError("Cannot cbind frame with " + std::to_string(f.nrows()) + " rows to a frame with " +
                                 std::to_string(nrows) + " rows");
            nrows = std::max(nrows, f.nrows());
        }
    }
    return nrows;
}

size_t cbind_width(const std::vector<Frame>& frames) {
    size_t n = 0;
    for (const auto& f : frames) n += f.ncols();
    return n;
}

// A column of another length brought to `nrows`: a one-row column repeated,
// a shorter one padded with NA rows at the end.
Column fit_cbind_rows(Column c, size_t nrows) {
    if (c.nrows() == nrows) return c;
    if (c.nrows() == 1) {
        std::vector<int64_t> zeros(nrows, 0);
        return c.take(zeros);
    }
    std::vector<int64_t> idx(nrows, -1);
    for (size_t i = 0; i < c.nrows(); ++i) idx[i] = static_cast<int64_t>(i);
    return c.take(idx);
}

// The bound frame's row count and its column and name lists, room made for
// every column of the parts.
struct CbindParts {
    size_t nrows;
    std::vector<Column> cols;
    std::vector<std::string> names;
};

CbindParts cbind_parts(const std::vector<Frame>& frames, bool force) {
    CbindParts out{.nrows = cbind_rows(frames, force), .cols = {}, .names = {}};
    const size_t width = cbind_width(frames);
    out.cols.reserve(width);
    out.names.reserve(width);
    return out;
}

}  // namespace

Frame cbind(const std::vector<Frame>& frames, bool force) {
    CbindParts out = cbind_parts(frames, force);
    for (const auto& f : frames) {
        for (size_t j = 0; j < f.ncols(); ++j) {
            out.cols.push_back(fit_cbind_rows(f.columns()[j], out.nrows));
            out.names.push_back(f.names()[j]);
        }
    }
    return Frame(std::move(out.cols), std::move(out.names));
}

Frame cbind(std::vector<Frame>&& frames, bool force) {
    CbindParts out = cbind_parts(frames, force);
    for (Frame& f : frames) {
        std::vector<std::string>* own = f.names_.unshared();
        for (size_t j = 0; j < f.columns_.size(); ++j) {
            out.cols.push_back(fit_cbind_rows(std::move(f.columns_[j]), out.nrows));
            if (own)
                out.names.push_back(std::move((*own)[j]));
            else
                out.names.push_back(f.names_[j]);
        }
        f = Frame();
    }
    return Frame(std::move(out.cols), std::move(out.names));
}

Frame rbind(const std::vector<Frame>& frames, bool force) {
    std::vector<const Frame*> parts;
    for (const auto& f : frames)
        if (f.ncols() > 0) parts.push_back(&f);
    if (parts.empty()) return Frame();
    // Result columns: the first frame's, then new names as they appear.
    std::vector<std::string> names = parts[0]->names();
    std::unordered_map<std::string, size_t> pos;
    for (size_t j = 0; j < names.size(); ++j) pos.emplace(names[j], j);
    for (size_t p = 1; p < parts.size(); ++p) {
        const Frame& f = *parts[p];
        if (!force) {
            if (f.ncols() != names.size())
                throw ValueError("Cannot rbind frame with " + std::to_string(f.ncols()) + " columns to a frame with " +
                                 std::to_string(names.size()) + " columns" + std::string(messages::kRbindForceHint));
            for (const auto& n : f.names())
                if (!pos.count(n))
                    throw ValueError("Column `" + n + "` is not found in the original frame" +
                                     std::string(messages::kRbindForceHint));
        }
        for (const auto& n : f.names())
            if (pos.emplace(n, names.size()).second) names.push_back(n);
    }
    std::vector<Column> out;
    out.reserve(names.size());
    for (const auto& name : names) {
        std::vector<Column> pieces;
        pieces.reserve(parts.size());
        std::optional<SType> common;
        bool incompatible = false;
        for (const Frame* f : parts) {
            if (auto j = f->find_column(name)) {
                const Column& c = f->columns()[*j];
                pieces.push_back(c);
                // All-NA bool8 pieces (0-row ones too, as a header-only
                // file gives) take the other pieces' type.
                bool filler = c.stype() == SType::bool8 && c.count_na() == c.nrows();
                if (filler) continue;
                if (!common) {
                    common = c.stype();
                } else if (auto cs = common_stype(*common, c.stype())) {
                    common = cs;
                } else {
                    if (!force)
                        throw TypeError("Cannot rbind column `" + name + "` of type " + std::string(stype_name(c.stype())) +
                                        " to a column of type " + std::string(stype_name(*common)));
                    incompatible = true;
                }
            } else {
                pieces.push_back(Column::make_na(SType::bool8, f->nrows()));
            }
        }
        if (incompatible) {
            // No numeric common type: every value becomes text.
            for (auto& c : pieces) {
                if (!(c.stype() == SType::bool8 && c.count_na() == c.nrows()) && !is_string(c.stype()))
                    c = c.cast(SType::str32);
            }
        }
        out.push_back(concat_columns(pieces));
    }
    return Frame(std::move(out), std::move(names));
}

}  // namespace framekit
