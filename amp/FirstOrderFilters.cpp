#include "FirstOrderFilters.h"

#include <cmath>

namespace {

// The bilinear constant over wc: K = 1 / tan(pi fc / fs).
double PassK(double fc, double fs) { return 1.0 / std::tan((filtering::Pi() * fc) / fs); }

// w = 2 pi fc and the bilinear constant k of the shelves.
filtering::Prewarp ShelfPrewarpAt(double fc, double fs)
{
    return filtering::PrewarpAt(fc, (fc * filtering::Pi()) / fs);
}

}  // namespace

void LowPass::Update()
{
    const double K = PassK(fc, fs);
    Publish((K - 1.0) / (K + 1.0), 1.0 / (K + 1.0));
}

void HighPass::Update()
{
    const double K = PassK(fc, fs);
    Publish((K - 1.0) / (K + 1.0), K / (K + 1.0));
}

void LowShelf::Update()
{
    const auto [w, k] = ShelfPrewarpAt(fc, fs);
    Publish(-(w - k) / (w + k), (k + w * level) / (w + k), (w * level - k) / (w + k));
}

void HighShelf::Update()
{
    const auto [w, k] = ShelfPrewarpAt(fc, fs);
    Publish(-(w - k) / (w + k), (w + k * level) / (w + k), (w - k * level) / (w + k));
}
