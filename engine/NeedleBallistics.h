#pragma once

// Ballistics of a VU needle: a second-order system driven once per time step, stopped by its two
// pins. The audio thread steps it per sample; the editor swings it in sub-steps of its own.
// Positions: 0 = left rest, 1 = 0 VU, 1.55 = right pin; velocity in positions per second.
class NeedleBallistics
{
public:
    static constexpr float stiffness = 179.56f; // (13.4 rad/s)²
    static constexpr float damping = 21.44f;    // 2 × 0.8 × 13.4 rad/s
    static constexpr float rightPin = 1.55f;

    // Output modes: 0 VU at a sine whose peak is at this level.
    static constexpr float plusFourReferenceDb = -18.0f;
    static constexpr float plusTenReferenceDb = -12.0f;

    NeedleBallistics() noexcept;

    void prepare (double sampleRate) noexcept;
    void setTimeStep (double seconds) noexcept;

    // Per-block set-up: mode 0 shows gain, 1 and 2 the output level.
    void setMeterMode (int meterMode) noexcept
    {
        mode = meterMode;
        outputScale = meterMode <= 1 ? plusFourScale : plusTenScale;
    }

    // What the needle is driven by: the cell gain in mode 0, else the scaled output peak.
    float inputFor (float outputPeak, float cellGain) const noexcept
    {
        return showsOutput() ? outputScale * outputPeak : cellGain;
    }

    bool showsOutput() const noexcept { return mode >= 1; }

    // One semi-implicit Euler step: velocity first, then position with the new velocity,
    // written out so that each new value is one product and one sum away from the error, which
    // keeps the sample-to-sample chain short.
    void process (float input) noexcept
    {
        const float error = input - position;
        const float newVelocity = velocityKept * velocity + velocityPerError * error;
        const float newPosition = (position + positionPerVelocity * velocity) + positionPerError * error;
        velocity = newVelocity;
        position = newPosition;

        if (position < 0.0f)
        {
            position = 0.0f;
            velocity = velocity > 0.0f ? velocity : 0.0f;
        }
        else if (position > rightPin)
        {
            position = rightPin;
            velocity = velocity < 0.0f ? velocity : 0.0f;
        }
    }

    // Whether one more step towards this input leaves the needle exactly where it is.
    bool isSettledAt (float input) const noexcept
    {
        auto trial = *this;
        trial.process (input);
        return trial.position == position && trial.velocity == velocity;
    }

    float position = 0.0f;
    float velocity = 0.0f;

private:
    int mode = 0;
    float outputScale = 1.0f;
    float plusFourScale = 1.0f, plusTenScale = 1.0f; // the output modes' scales, worked out once
    // With dt the time step: velocity' = (1 − damping dt) velocity + stiffness dt error, and
    // position' = position + dt velocity', i.e. + dt (1 − damping dt) velocity + stiffness dt² error.
    float velocityKept = 1.0f;
    float velocityPerError = 0.0f;
    float positionPerVelocity = 0.0f;
    float positionPerError = 0.0f;
};
