#pragma once
// The sixteen DTMF keys and their eight tones: the one table that the detector's decision, the
// key validator and their tests read. Constants; any thread.

// The eight tones in Hz: four rows (index 0..3), then four columns (index 4..7).
inline constexpr double kDtmfTones[8] = {697, 770, 852, 941, 1209, 1336, 1477, 1633};

// The sixteen keys by row * 4 + column, row 0..3 and column 0..3.
inline constexpr char kDtmfKeys[16] = {'1', '2', '3', 'A', '4', '5', '6', 'B',
                                       '7', '8', '9', 'C', '*', '0', '#', 'D'};

// The key of a row tone (0..3) and a column tone (4..7), by their tone indexes.
constexpr char DtmfKey(int rowTone, int colTone) {
    return kDtmfKeys[rowTone * 4 + (colTone - 4)];
}
