// The pair of output samples the model returns for every input sample.
#pragma once

struct StereoSample {
    double left = 0.0;
    double right = 0.0;

    StereoSample() = default;
    explicit StereoSample(double v) : left(v), right(v) {}
    StereoSample(double l, double r) : left(l), right(r) {}
};
