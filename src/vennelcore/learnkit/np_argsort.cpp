/*
 * Sorts positions rather than values: the input stays untouched and the result lists its indices
 * in ascending order of value. Ranges are split by median-of-three quicksort, short ones are
 * finished by insertion sort, and a range whose depth budget is spent goes to heapsort. The sort
 * is not stable, so the order of equal values follows from the exact sequence of comparisons and
 * swaps, and changing a step or the cut-off can change it.
 */
#include "vennelcore/learnkit/np_argsort.h"

#include <numeric>
#include <utility>

namespace vennelcore::learnkit {

namespace {

// Compared with pr - pl, one less than the length, so ranges of up to 16 entries go to insertion
// sort.
constexpr std::ptrdiff_t kSmallQuicksort = 15;
// Each deferred range takes two slots. The loop goes on with the smaller part, so the range at
// least halves per push, and 64 pairs outlast any array that fits in memory.
constexpr int kStackSize = 128;

// Floor of the base-2 logarithm, and 0 for n of 0 or 1. For 1000 it is 9, which gives a depth
// budget of 18.
int msb(std::size_t n) {
  int depth = 0;
  while (n >>= 1) ++depth;
  return depth;
}

// Builds a max-heap of indices, then repeatedly moves the root behind the shrinking heap. The
// displaced entry waits in tmp while larger children move up into the gap.
void aheapsort(const std::int64_t* v, std::int64_t* tosort, std::ptrdiff_t n) {
  // One-based indexing, as the heap arithmetic wants it.
  std::int64_t* a = tosort - 1;
  std::ptrdiff_t i, j, l;
  std::int64_t tmp;
  for (l = n >> 1; l > 0; --l) {
    tmp = a[l];
    for (i = l, j = l << 1; j <= n;) {
      if (j < n && v[a[j]] < v[a[j + 1]]) j += 1;
      if (v[tmp] < v[a[j]]) {
        a[i] = a[j];
        i = j;
        j += j;
      } else {
        break;
      }
    }
    a[i] = tmp;
  }
  for (; n > 1;) {
    tmp = a[n];
    a[n] = a[1];
    n -= 1;
    for (i = 1, j = 2; j <= n;) {
      if (j < n && v[a[j]] < v[a[j + 1]]) j++;
      if (v[tmp] < v[a[j]]) {
        a[i] = a[j];
        i = j;
        j += j;
      } else {
        break;
      }
    }
    a[i] = tmp;
  }
}

}  // namespace

std::vector<std::int64_t> np_argsort_quicksort(std::span<const std::int64_t> values) {
  const std::size_t num = values.size();
  std::vector<std::int64_t> order(num);
  std::iota(order.begin(), order.end(), std::int64_t{0});
  // Also keeps pr from pointing before the start of an empty array.
  if (num < 2) return order;
  const std::int64_t* v = values.data();
  std::int64_t* pl = order.data();
  std::int64_t* pr = order.data() + num - 1;
  std::int64_t* stack[kStackSize];
  std::int64_t** sptr = stack;
  int depth[kStackSize];
  int* psdepth = depth;
  int cdepth = msb(num) * 2;
  std::int64_t *pm, *pi, *pj, *pk;
  std::int64_t vp, vi;

  for (;;) {
    if (cdepth < 0) {
      aheapsort(v, pl, pr - pl + 1);
      goto stack_pop;
    }
    while ((pr - pl) > kSmallQuicksort) {
      pm = pl + ((pr - pl) >> 1);
      // Leaves the low, middle and high entries in order. The two ends then stop the scans below,
      // which have no bounds check.
      if (v[*pm] < v[*pl]) std::swap(*pm, *pl);
      if (v[*pr] < v[*pm]) std::swap(*pr, *pm);
      if (v[*pm] < v[*pl]) std::swap(*pm, *pl);
      vp = v[*pm];
      pi = pl;
      pj = pr - 1;
      std::swap(*pm, *pj);
      for (;;) {
        // Both scans stop at values equal to the pivot, so long runs of duplicates still split
        // near the middle.
        do {
          ++pi;
        } while (v[*pi] < vp);
        do {
          --pj;
        } while (vp < v[*pj]);
        if (pi >= pj) break;
        std::swap(*pi, *pj);
      }
      pk = pr - 1;
      // Puts the pivot in its final place; neither part includes it.
      std::swap(*pi, *pk);
      // The larger partition waits on the stack.
      if (pi - pl < pr - pi) {
        *sptr++ = pi + 1;
        *sptr++ = pr;
        pr = pi - 1;
      } else {
        *sptr++ = pl;
        *sptr++ = pi - 1;
        pl = pi + 1;
      }
      *psdepth++ = --cdepth;
    }

    for (pi = pl + 1; pi <= pr; ++pi) {
      vi = *pi;
      vp = v[vi];
      pj = pi;
      pk = pi - 1;
      while (pj > pl && vp < v[*pk]) *pj-- = *pk--;
      *pj = vi;
    }
  stack_pop:
    if (sptr == stack) break;
    pr = *(--sptr);
    pl = *(--sptr);
    cdepth = *(--psdepth);
  }
  return order;
}

}  // namespace vennelcore::learnkit
