// Panel geometry: points and rectangles in integer panel pixels.
#pragma once

#include <algorithm>

using CCoord = int;

struct CPoint {
    CCoord h = 0;
    CCoord v = 0;

    CPoint() = default;
    CPoint(CCoord h_, CCoord v_) : h(h_), v(v_) {}
    bool operator==(const CPoint& o) const { return h == o.h && v == o.v; }
    bool operator!=(const CPoint& o) const { return !(*this == o); }
};

// Half-open: a point is inside when left <= h < right and top <= v < bottom.
struct CRect {
    CCoord left = 0;
    CCoord top = 0;
    CCoord right = 0;
    CCoord bottom = 0;

    CRect() = default;
    CRect(CCoord l, CCoord t, CCoord r, CCoord b) : left(l), top(t), right(r), bottom(b) {}

    CCoord width() const { return right - left; }
    CCoord height() const { return bottom - top; }
    // Zero or negative extent on either axis counts as empty, so an inverted rectangle is empty
    // too and pointInside finds no point in it.
    bool isEmpty() const { return right <= left || bottom <= top; }
    bool pointInside(const CPoint& p) const
    {
        return p.h >= left && p.h < right && p.v >= top && p.v < bottom;
    }
    // Moves this rectangle in place and returns it for chaining; width and height stay as they
    // were.
    CRect& offset(CCoord dx, CCoord dy)
    {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
        return *this;
    }
    CRect intersection(const CRect& o) const
    {
        CRect r(std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
                std::min(bottom, o.bottom));
        // Disjoint or merely touching inputs give crossed or equal edges here and collapse to the
        // all-zero rectangle, so empty results compare equal. Spans 0 to 10 and 10 to 20 give left
        // 10 and right 10, hence CRect().
        return r.isEmpty() ? CRect() : r;
    }
    // The smallest rectangle holding both; an empty side is ignored.
    CRect unite(const CRect& o) const
    {
        if (o.isEmpty()) return *this;
        // When both are empty, the check above has already returned this rectangle with its
        // coordinates unchanged.
        if (isEmpty()) return o;
        return CRect(std::min(left, o.left), std::min(top, o.top), std::max(right, o.right),
                     std::max(bottom, o.bottom));
    }
    bool operator==(const CRect& o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
    bool operator!=(const CRect& o) const { return !(*this == o); }
};
