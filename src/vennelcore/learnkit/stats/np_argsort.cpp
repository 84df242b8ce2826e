/*
 * Sorts positions, not values: an index array is permuted while keys are read through it. Long
 * runs are partitioned, with the larger side waiting on an explicit stack, short runs are finished
 * by insertion, and a popped run whose depth allowance is spent is heapsorted. Each comparison and
 * swap affects where equal keys land, so their order is part of the result.
 */
#include "vennelcore/learnkit/stats/np_argsort.h"

#include <numeric>
#include <utility>

namespace vennelcore::learnkit {

namespace {

// Compared with pr - pl, one less than the element count, so runs of up to 16 go to insertion
// sort.
constexpr std::ptrdiff_t kSmallQuicksort = 15;
// Going on with the smaller side keeps at most log2(n) runs waiting, at two pointers each.
constexpr int kStackSize = 128;

int msb(std::size_t n) {
  int depth = 0;
  while (n >>= 1) ++depth;
  return depth;
}

// Moves the element `tmp` down from heap slot `i` of the one-based heap `a`
// of `n` slots until both children are no larger.
void sift_down(const std::int64_t* v, std::int64_t* a, std::ptrdiff_t i, std::ptrdiff_t n, std::int64_t tmp) {
  for (std::ptrdiff_t j = i << 1; j <= n;) {
    if (j < n && v[a[j]] < v[a[j + 1]]) j += 1;
    if (!(v[tmp] < v[a[j]])) break;
    a[i] = a[j];
    i = j;
    j += j;
  }
  a[i] = tmp;
}

void aheapsort(const std::int64_t* v, std::int64_t* tosort, std::ptrdiff_t n) {
  // One-based indexing, as the heap arithmetic wants it.
  std::int64_t* a = tosort - 1;
  for (std::ptrdiff_t l = n >> 1; l > 0; --l) sift_down(v, a, l, n, a[l]);
  for (; n > 1;) {
    const std::int64_t tmp = a[n];
    a[n] = a[1];
    n -= 1;
    sift_down(v, a, 1, n, tmp);
  }
}

}  // namespace

std::vector<std::int64_t> np_argsort_quicksort(std::span<const std::int64_t> values) {
  const std::size_t num = values.size();
  std::vector<std::int64_t> order(num);
  std::iota(order.begin(), order.end(), std::int64_t{0});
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
    // Tested only when a run is started or popped; 1000 keys begin with an allowance of 9 * 2 =
    // 18.
    if (cdepth < 0) {
      aheapsort(v, pl, pr - pl + 1);
      goto stack_pop;
    }
    while ((pr - pl) > kSmallQuicksort) {
      pm = pl + ((pr - pl) >> 1);
      if (v[*pm] < v[*pl]) std::swap(*pm, *pl);
      if (v[*pr] < v[*pm]) std::swap(*pr, *pm);
      if (v[*pm] < v[*pl]) std::swap(*pm, *pl);
      vp = v[*pm];
      pi = pl;
      pj = pr - 1;
      // The pivot parked at pr - 1 stops the upward scan and the key at pl stops the downward one,
      // so neither needs a bounds check.
      std::swap(*pm, *pj);
      for (;;) {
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
