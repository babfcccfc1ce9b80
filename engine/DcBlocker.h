#pragma once

// First-order DC blocker for one channel; the coefficient is shared, so it is passed in.
class DcBlocker
{
public:
    // exp (-2π × cornerHz / sampleRate), computed in double precision.
    static float coefficientFor (double cornerHz, double sampleRate) noexcept;

    void reset() noexcept;

    float process (float input, float coefficient) noexcept
    {
        const float output = coefficient * lastOut + (input - lastIn);
        lastIn = input;
        lastOut = output;
        return output;
    }

    float lastIn = 0.0f;
    float lastOut = 0.0f;
};
