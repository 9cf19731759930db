// Maps between a normalised control value x in [0, 1] and a quantity in a
// target range [a, b]: linear, decibel, logarithmic or stepped. Only
// limitrange clamps; the others extrapolate outside [0, 1], and outside their
// domains give the floating-point infinities or NaN.
#pragma once

double range(double x, double a, double b);
double limitrange(double x, double a, double b);
double irange(double y, double a, double b);
double fromDb(double x);
double toDb(double y);
double rangeDb(double x, double a, double b);
double irangeDb(double y, double a, double b);
double rangeLog(double x, double a, double b);
double irangeLog(double y, double a, double b);

// The 1-based step 1..n nearest to x, halves rounding up. A NaN x gives step
// 1; results beyond the int range saturate.
int position(double x, int n);
double iposition(int p, int n);
