#pragma once
// The Goertzel powers of the eight DTMF tones over one block: the four row tones
// (697, 770, 852, 941 Hz) then the four column tones (1209, 1336, 1477, 1633 Hz).
// A full-scale sample is 1.0.
struct CMagnitudes {
    double m_Value[8] = {};
    double& operator[](int k) { return m_Value[k]; }
    double operator[](int k) const { return m_Value[k]; }
};
