/*
 * Locates a bright pointer in an image by sampling brightness in stages, each narrowing the last.
 * A sweep around the pivot gives a rough bearing, cross-sections along it give centres for a
 * fitted line, and a walk outward along that line finds where the brightness falls away. A stage
 * that finds too little contrast or no edge ends the search with an empty result. The separate ray
 * distance uses the same bearing convention as the sweep.
 */
#include "PointerProbe.h"

#include "ControlsTestKit.h"

#include <cmath>
#include <vector>

namespace controlstest
{
    namespace
    {
        juce::Point<float> direction (float bearing)
        {
            // Image y grows downward, hence the minus: bearing 0 gives (0, -1), and a quarter turn
            // gives (1, 0), to the right.
            return { std::sin (bearing), -std::cos (bearing) };
        }

        float brightnessAt (const juce::Image& image, juce::Point<float> p)
        {
            return brightness (sample (image, p.x, p.y));
        }
    } // namespace

    std::optional<juce::Point<float>> findPointerTip (const juce::Image& image, juce::Point<float> pivot,
                                                      float innerRadius, float outerRadius)
    {
        // Coarse: the brightest bearing on a circle inside the pointer's reach.
        const auto probeRadius = 0.5f * (innerRadius + outerRadius);
        auto coarse = 0.0f, best = -1.0f;
        // Steps are a quarter of a degree; on equal brightness the first bearing stays.
        for (int step = 0; step < 1440; ++step)
        {
            const auto bearing = static_cast<float> (step) * juce::MathConstants<float>::twoPi / 1440.0f;
            const auto value = brightnessAt (image, pivot + direction (bearing) * probeRadius);
            if (value > best)
            {
                best = value;
                coarse = bearing;
            }
        }

        const auto along = direction (coarse);
        const juce::Point<float> across { -along.y, along.x };

        // Fine: centroids of cross-sections, then a least-squares line offset(r) = a + b r.
        std::vector<std::pair<float, float>> centres;
        for (auto r = innerRadius; r <= outerRadius; r += 1.0f)
        {
            const auto base = pivot + along * r;
            auto low = 1.0e9f, high = -1.0f;
            std::vector<float> values;
            for (auto t = -8.0f; t <= 8.0f; t += 0.1f)
            {
                values.push_back (brightnessAt (image, base + across * t));
                low = std::min (low, values.back());
                high = std::max (high, values.back());
            }
            // Besides rejecting a flat section, this keeps the weight sum below above zero,
            // because the brightest sample always exceeds the floor.
            if (high - low < 40.0f)
                return std::nullopt; // no pointer there

            // Dim surroundings get no weight: with low 20 and high 220, only samples above 80 pull
            // the centroid.
            const auto floor = low + 0.3f * (high - low);
            auto sum = 0.0f, weighted = 0.0f;
            for (size_t i = 0; i < values.size(); ++i)
            {
                const auto w = std::max (0.0f, values[i] - floor);
                sum += w;
                weighted += w * (-8.0f + 0.1f * static_cast<float> (i));
            }
            centres.emplace_back (r, weighted / sum);
        }

        auto sr = 0.0f, so = 0.0f, srr = 0.0f, sro = 0.0f;
        for (auto [r, o] : centres)
        {
            sr += r;
            so += o;
            srr += r * r;
            sro += r * o;
        }
        const auto n = static_cast<float> (centres.size());
        // The denominator is zero for a single radius, so the radii must span at least two
        // cross-sections.
        const auto slope = (n * sro - sr * so) / (n * srr - sr * sr);
        const auto offset = (so - slope * sr) / n;

        const auto lineAt = [&] (float r)
        { return pivot + along * r + across * (offset + slope * r); };
        // Scaled to unit length, because a sloped line advances more than one pixel per unit of r.
        const auto lineDirection = (lineAt (1.0f) - lineAt (0.0f)) / lineAt (1.0f).getDistanceFrom (lineAt (0.0f));

        // Along the centre line: the pointer's level near the outer radius, then the half-way crossing.
        auto level = 0.0f;
        for (auto r = outerRadius - 6.0f; r <= outerRadius; r += 1.0f)
            level += brightnessAt (image, lineAt (r)) / 7.0f;

        // The plateau ends where the brightness clearly drops; the tip is where
        // it passes half-way between the pointer and what lies beyond it.
        const auto at = [&] (float r)
        { return brightnessAt (image, pivot + (lineAt (outerRadius) - pivot) + lineDirection * (r - outerRadius)); };
        auto leaving = outerRadius;
        while (at (leaving) > 0.75f * level)
            if ((leaving += 0.05f) > outerRadius + 30.0f)
                return std::nullopt;

        // The darkest value in the next 5 px stands for the surroundings: level 200 and beyond 40
        // put the half-way mark at 120.
        auto beyond = level;
        for (auto r = leaving; r < leaving + 5.0f; r += 0.05f)
            beyond = std::min (beyond, at (r));

        const auto half = 0.5f * (level + beyond);
        // Starts 3 px back because the half-way mark can be passed before the 75% one: level 200
        // and beyond 140 give 170, reached before 150.
        for (auto r = leaving - 3.0f; r < leaving + 5.0f; r += 0.05f)
        {
            const auto inside = at (r), outside = at (r + 0.05f);
            if (inside >= half && outside < half)
                return lineAt (outerRadius) + lineDirection * (r - outerRadius + 0.05f * (inside - half) / (inside - outside));
        }
        return std::nullopt;
    }

    float distanceFromRay (juce::Point<float> point, juce::Point<float> centre, float bearing)
    {
        const auto u = direction (bearing);
        const auto d = point - centre;
        const auto along = d.x * u.x + d.y * u.y;
        // A point level with or behind the centre gets a huge distance, so the opposite side of
        // the line can't pass as close.
        if (along <= 0.0f)
            return 1.0e9f;
        // With u of unit length, the cross product is the perpendicular distance: 3 right and 10
        // up at bearing 0 gives 3.
        return std::abs (d.x * u.y - d.y * u.x);
    }
} // namespace controlstest
