#pragma once

// First-order DC blocker for one channel: y = k y[−1] + (w − w[−1]).
class DcBlocker
{
public:
    // Sets k = exp (-2π × cornerHz / sampleRate), computed in double precision, and rests.
    void prepare (double cornerHz, double sampleRate) noexcept;
    void reset() noexcept;

    bool isAtRest() const noexcept
    {
        return lastIn == 0.0f && lastOut == 0.0f;
    }

    // The input steps w[j] − w[j − 1] of a stretch, the first from the last input before it.
    void inputSteps (const float* inputs, float* steps, int length) noexcept
    {
        if (length <= 0)
            return;

        steps[0] = inputs[0] - lastIn;
        for (int j = 1; j < length; ++j)
            steps[j] = inputs[j] - inputs[j - 1];
        lastIn = inputs[length - 1];
    }

    // One sample, given its input step.
    float follow (float step) noexcept
    {
        lastOut = coefficient * lastOut + step;
        return lastOut;
    }

    float coefficient = 0.9995f;
    float lastIn = 0.0f;
    float lastOut = 0.0f;
};
