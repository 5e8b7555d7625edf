// Cut and cover of one span against a row's coverage list.
#include "soft_cover.h"

#include <algorithm>

namespace soft {

CutResult CutAndCover(RunNode** head, int32_t a, int32_t b, bool keep, CoverPool& cover_pool,
                        CoverPool& piece_pool, RunNode** pieces) {
  *pieces = nullptr;
  if (b <= a) return CutResult::Hidden;  // nothing to draw, nothing to cover

  // r: the last node starting before b; q: the last node starting at or before a.
  RunNode* r = nullptr;
  RunNode* q = nullptr;
  for (RunNode* p = *head; p != nullptr && p->start < b; p = p->next) {
    r = p;
    if (p->start <= a) q = p;
  }

  if (r == nullptr) {  // every run starts at or after b
    if (!keep) {
      RunNode* h = *head;
      if (h != nullptr && h->start == b) {
        h->start = a;
      } else {
        RunNode* n = cover_pool.Take();
        if (n == nullptr) return CutResult::Exhausted;
        n->start = a;
        n->end = b;
        n->next = h;
        *head = n;
      }
    }
    return CutResult::Visible;
  }

  if (q == r) {
    if (b <= q->end) return CutResult::Hidden;
    if (a >= q->end) {
      if (!keep) {
        RunNode* nx = q->next;
        if (a == q->end) {
          q->end = b;
          if (nx != nullptr && nx->start == b) {
            q->end = nx->end;
            q->next = nx->next;
          }
        } else if (nx != nullptr && nx->start == b) {
          nx->start = a;
        } else {
          RunNode* n = cover_pool.Take();
          if (n == nullptr) return CutResult::Exhausted;
          n->start = a;
          n->end = b;
          n->next = nx;
          q->next = n;
        }
      }
      return CutResult::Visible;
    }
  }

  // Partly visible: collect the gaps between the runs that meet [a, b).
  const int32_t mark = piece_pool.cursor;
  RunNode* first = nullptr;
  RunNode** tail = &first;
  bool ok = true;
  auto add = [&](int32_t s, int32_t e) {
    if (!ok || s >= e) return;
    RunNode* n = piece_pool.Take();
    if (n == nullptr) {
      ok = false;
      return;
    }
    n->start = s;
    n->end = e;
    n->next = nullptr;
    *tail = n;
    tail = &n->next;
  };
  RunNode* p = q;
  if (q == nullptr) {
    p = *head;
    add(a, std::min(b, p->start));
  }
  for (;; p = p->next) {
    if (p->end < b) add(std::max(a, p->end), p->next != nullptr ? std::min(b, p->next->start) : b);
    if (p == r) break;
  }
  if (!ok) {
    piece_pool.cursor = mark;
    return CutResult::Exhausted;
  }

  if (!keep) {
    if (r->end < b) {
      r->end = b;
      RunNode* nx = r->next;
      if (nx != nullptr && nx->start == b) {
        r->end = nx->end;
        r->next = nx->next;
      }
    }
    if (a < r->start) {
      r->start = a;
      if (q == nullptr) {
        *head = r;  // the runs before r lie inside [a, b)
      } else if (q->end < a) {
        q->next = r;
      } else {
        q->end = r->end;
        q->next = r->next;
      }
    }
  }
  *pieces = first;
  return CutResult::Partial;
}

}  // namespace soft
