// The tiles' colours for people who do not tell red from green: success and failure apart in
// lightness and under simulated deuteranopia and protanopia, every verdict's look apart from
// the others', and every text readable on its background.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "app/line_window/tile_look.h"

namespace {

using app::line_window::Rgb;
using app::line_window::TileLook;
using Vec = std::array<double, 3>;
using Matrix = std::array<Vec, 3>;

double linear(double c) {
  c /= 255;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

Vec linear(Rgb c) {
  return {linear(c.r), linear(c.g), linear(c.b)};
}

double luminance(const Vec& l) {
  return 0.2126 * l[0] + 0.7152 * l[1] + 0.0722 * l[2];
}

// The contrast ratio of two colours' luminances, 1 to 21.
double contrast(const Vec& a, const Vec& b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Dichromat vision at full severity, on linear RGB (Machado, Oliveira and Fernandes, 2009).
constexpr Matrix kDeuteranopia = {{{0.367322, 0.860646, -0.227968},
                                   {0.280085, 0.672501, 0.047413},
                                   {-0.011820, 0.042940, 0.968881}}};
constexpr Matrix kProtanopia = {{{0.152286, 1.052583, -0.204868},
                                 {0.114503, 0.786281, 0.099216},
                                 {-0.003882, -0.048116, 1.051998}}};
constexpr Matrix kTypical = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

Vec seen(const Matrix& m, const Vec& l) {
  Vec out{};
  for (int i = 0; i < 3; ++i) {
    out[i] = std::clamp(m[i][0] * l[0] + m[i][1] * l[1] + m[i][2] * l[2], 0.0, 1.0);
  }
  return out;
}

// CIE L*a*b* (D65) of a linear colour, and the distance of two (ΔE 1976): about 2 is the least
// difference an eye notices side by side, 50 and more tell colours apart at a glance.
Vec lab(const Vec& l) {
  const double x = (0.4124 * l[0] + 0.3576 * l[1] + 0.1805 * l[2]) / 0.95047;
  const double y = 0.2126 * l[0] + 0.7152 * l[1] + 0.0722 * l[2];
  const double z = (0.0193 * l[0] + 0.1192 * l[1] + 0.9505 * l[2]) / 1.08883;
  auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116; };
  return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}

double deltaE(const Vec& a, const Vec& b) {
  const Vec la = lab(a), lb = lab(b);
  return std::hypot(la[0] - lb[0], la[1] - lb[1], la[2] - lb[2]);
}

Vec background(TileLook look) {
  return linear(app::line_window::tileColours(look).background);
}

struct Vision {
  const char* name;
  const Matrix* matrix;
};
constexpr Vision kVisions[] = {
    {"typical", &kTypical}, {"deuteranopia", &kDeuteranopia}, {"protanopia", &kProtanopia}};

TEST(LinePalette, SuccessAndFailureDifferInLightnessAndForDichromats) {
  const Vec success = background(TileLook::Updated);
  const Vec failure = background(TileLook::Failed);
  EXPECT_GE(contrast(success, failure), 3.0) << "too close in lightness";
  for (const Vision& v : kVisions) {
    EXPECT_GE(deltaE(seen(*v.matrix, success), seen(*v.matrix, failure)), 100) << v.name;
    EXPECT_GE(contrast(seen(*v.matrix, success), seen(*v.matrix, failure)), 3.0) << v.name;
  }
}

TEST(LinePalette, EveryVerdictLooksApartFromTheOthers) {
  // Attention and an unusable port share their colour and their symbol (⚠): both ask the
  // operator to look. A stopped line is no verdict, but it must not pass for one.
  const TileLook verdicts[] = {TileLook::Updated, TileLook::Attention,   TileLook::Failed,
                               TileLook::NotOurs, TileLook::Interrupted, TileLook::Stopped};
  for (const Vision& v : kVisions) {
    for (TileLook a : verdicts) {
      for (TileLook b : verdicts) {
        if (a >= b) continue;
        EXPECT_GE(deltaE(seen(*v.matrix, background(a)), seen(*v.matrix, background(b))), 25)
            << v.name << ": looks " << static_cast<int>(a) << " and " << static_cast<int>(b);
      }
    }
  }
}

TEST(LinePalette, EveryTextIsReadableOnItsBackground) {
  for (int i = 0; i <= static_cast<int>(TileLook::Stopped); ++i) {
    const auto colours = app::line_window::tileColours(static_cast<TileLook>(i));
    EXPECT_GE(contrast(linear(colours.text), linear(colours.background)), 4.5) << "look " << i;
  }
}

}  // namespace
