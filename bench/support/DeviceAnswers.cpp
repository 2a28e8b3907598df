#include "support/DeviceAnswers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#include "discovery/ReplyDatagram.h"

namespace korvat::bench {

void StoreAnswers(PollHistory& history, const std::vector<Answer>& answers) {
    for (const Answer& answer : answers) {
        StoreReplyDatagram(history, answer.sender, answer.record);
    }
}

namespace {
// One in twenty devices changes its answer, one in ten misses polls; the rest answer always.
bool Changes(int device) {
    return device % 20 == 7;
}
bool MissesPolls(int device) {
    return device % 10 == 3;
}
}  // namespace

Answer DeviceAnswer(int device, int version) {
    const int a = (device >> 16) & 0xff;
    const int b = (device >> 8) & 0xff;
    const int c = device & 0xff;
    const auto sender = static_cast<std::uint32_t>(10 << 24 | a << 16 | b << 8 | c);
    char record[128];
    std::snprintf(record, sizeof record,
                  "MS1,Mirovane-%06d-hall-%c-rack-%d,10.%d.%d.%d,2.%d.%d,02:00:%02X:%02X:%02X:%02X",
                  device, 'A' + device % 26, device % 9, a, b, c, 14 + version, device % 7, a, b, c,
                  device % 251);
    return {sender, record};
}

DeviceNetwork::DeviceNetwork(int devices, std::uint32_t seed) : devices_(devices), seed_(seed) {}

std::vector<Answer> DeviceNetwork::answersTo(int poll) const {
    std::vector<Answer> answers;
    answers.reserve(static_cast<std::size_t>(devices_));
    for (int device = 0; device < devices_; ++device) {
        if (MissesPolls(device) && (poll + device) % 3 == 0) continue;
        const int version = Changes(device) ? (poll / 2 + device) % 2 : 0;
        answers.push_back(DeviceAnswer(device, version));
    }
    std::mt19937 random(seed_ + static_cast<std::uint32_t>(poll));
    std::shuffle(answers.begin(), answers.end(), random);
    return answers;
}

int DeviceNetwork::DevicesForLines(int lines) {
    // Each changing device gives two lines, every other device one.
    return static_cast<int>(std::lround(lines / 1.05));
}

}  // namespace korvat::bench
