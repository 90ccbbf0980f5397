// The conversion pass over a logging stand-in effect: pass-through copies,
// whole frames, the effect's rate and block, bounded pieces, the delayed
// extra channels and when they start over, failures, and no allocation
// once the buffers are there.
#include "hosting/PcmPipeline.h"

#include <gtest/gtest.h>

#include <new>
#include <random>
#include <vector>

#include "FakeEffect.h"
#include "tests/support/CountingAllocator.h"

namespace qlumen::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds a format whose valid bits fill the container. Two channels of 16 bits at 48000 Hz give 4
// bytes per frame and 192000 bytes per second.
PcmFormat format(unsigned channels, std::uint32_t rate, unsigned bits) {
    const std::size_t frameBytes = std::size_t{channels} * (bits / 8);
    return PcmFormat{rate, static_cast<std::uint32_t>(rate * frameBytes),
                     FrameShape{channels, frameBytes, PcmLayout{bits, bits}}};
}

// The standard fixes the output of mt19937, so a seed gives the same bytes on each run and a
// failure can be repeated.
Bytes randomBytes(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    Bytes bytes(count);
    for (auto& byte : bytes)
        byte = static_cast<std::uint8_t>(random());
    return bytes;
}

// Host, fake and pipeline live through a whole test, so what one run leaves behind, such as rate,
// block size and delayed bytes, is there for the next.
class Pipeline : public ::testing::Test {
protected:
    void SetUp() override {
        FakeEffect::next = &fake_;
        ASSERT_TRUE(host_.open(&FakeEffect::factory));
        // Drops the bring-up calls, so the log shows only what the pipeline causes. The host is by
        // now running at 44100 Hz with 64-frame blocks.
        fake_.calls.clear();
    }
    void TearDown() override { FakeEffect::next = nullptr; }

    // Passes input through in one chunk; the bytes written.
    Bytes run(const PcmFormat& f, const Bytes& input, bool passThrough = false, bool wholeFramesOnly = false,
              ChunkStatus expected = ChunkStatus::done) {
        // The 0xEE filling makes bytes that were never written stand out from silence, which is
        // 0x00 or 0x80 here.
        Bytes output(input.size(), 0xEE);
        // Goes in as the bytes available and comes back as the bytes written, which is why the
        // output is cut to it below.
        auto length = static_cast<std::uint32_t>(input.size());
        EXPECT_EQ(pipeline_.process(host_, f, output.data(), input.data(), length, passThrough, wholeFramesOnly),
                  expected);
        output.resize(length);
        return output;
    }

    // Picks the block sizes out of the log, so a test can check them apart from the rate and
    // resume calls.
    std::vector<VstInt32> blockSizes() const {
        std::vector<VstInt32> sizes;
        for (const DispatchCall& c : fake_.calls)
            if (c.opcode == effSetBlockSize) sizes.push_back(static_cast<VstInt32>(c.value));
        return sizes;
    }

    static constexpr VstInt32 kLatency = 7;
    FakeEffect fake_{kLatency};
    EffectHost host_{nullptr};
    PcmPipeline pipeline_;
};

TEST_F(Pipeline, PassThroughCopiesEveryByteWithoutTheEffect) {
    const Bytes input = randomBytes(4 * 10 + 3, 1);  // ten frames and part of one
    EXPECT_EQ(run(format(2, 48000, 16), input, true), input);
    // With wholeFramesOnly, the 43 bytes are cut to the 40 that make up ten frames.
    EXPECT_EQ(run(format(2, 48000, 16), input, true, true), Bytes(input.begin(), input.end() - 3));
    EXPECT_TRUE(fake_.calls.empty()) << "neither rate nor block reaches the effect";
    EXPECT_TRUE(fake_.processedFrames.empty());
    // Pass-through needs no conversion buffers, so none were set up.
    EXPECT_EQ(pipeline_.capacityFrames(), 0u);
}

TEST_F(Pipeline, ConvertsWholeFramesAtTheStreamsRateAndBlock) {
    // Full scale both ways and zero survive a pass-through effect; the
    // partial frame at the end is dropped.
    const Bytes input = {0x00, 0x80, 0xFF, 0x7F, 0x00, 0x00, 0x00, 0x80, 0x12};
    // Read as little-endian 16-bit samples, the input is -32768, 32767, 0 and -32768: two frames,
    // with a ninth byte left over.
    const Bytes output = run(format(2, 48000, 16), input);
    EXPECT_EQ(output, Bytes(input.begin(), input.begin() + 8));
    // The host was opened at 44100 Hz, so 48000 brings a suspend and a resume around the new rate.
    // The block size then follows the chunk, two frames.
    EXPECT_EQ(fake_.calls, (std::vector<DispatchCall>{{effMainsChanged, 0, 0.0f},
                                                      {effSetSampleRate, 0, 48000.0f},
                                                      {effMainsChanged, 1, 0.0f},
                                                      {effSetBlockSize, 2, 0.0f}}));
    EXPECT_EQ(fake_.processedFrames, std::vector<VstInt32>{2});

    fake_.calls.clear();
    (void)run(format(2, 48000, 16), input);
    EXPECT_TRUE(fake_.calls.empty()) << "same rate and block: nothing to tell";
    EXPECT_EQ(pipeline_.capacityFrames(), 2u);
}

TEST_F(Pipeline, LongChunksGoToTheEffectInBoundedPieces) {
    // Two full blocks and a short rest, to see both the splitting and the handling of the last
    // piece.
    const std::size_t frames = 2 * kMaxEffectBlockFrames + 10;
    const Bytes input = randomBytes(frames * 2, 2);
    const Bytes output = run(format(1, 44100, 16), input);
    ASSERT_EQ(output.size(), input.size());
    EXPECT_EQ(fake_.processedFrames, (std::vector<VstInt32>{static_cast<VstInt32>(kMaxEffectBlockFrames),
                                                            static_cast<VstInt32>(kMaxEffectBlockFrames), 10}));
    // The block size is told once, as the largest piece. The last 10 frames are processed without
    // announcing a smaller block.
    EXPECT_EQ(blockSizes(), std::vector<VstInt32>{static_cast<VstInt32>(kMaxEffectBlockFrames)});
    EXPECT_EQ(pipeline_.capacityFrames(), kMaxEffectBlockFrames);
}

// Bytes of the extra channels of frame `frame` in out, compared with the
// input `latency` frames earlier or the format's silence before that.
long misplacedExtraBytes(const Bytes& input, const Bytes& output, const PcmFormat& f, std::size_t latency,
                         std::uint8_t silence) {
    const std::size_t frameBytes = f.shape.bytesPerFrame;
    // The first two channels go through the effect and are not checked here. With 16-bit samples
    // they take bytes 0 to 3 of each frame.
    const std::size_t front = 2 * (f.shape.layout.containerBits / 8);
    long misplaced = 0;
    for (std::size_t frame = 0; frame < output.size() / frameBytes; ++frame) {
        for (std::size_t byte = front; byte < frameBytes; ++byte) {
            // With a latency of 7, output frames 0 to 6 must hold silence and frame 10 must hold
            // the bytes of input frame 3. An output without frames counts as 0 misplaced, so
            // callers check the status as well.
            const std::uint8_t expected = frame < latency ? silence : input[(frame - latency) * frameBytes + byte];
            if (output[frame * frameBytes + byte] != expected) ++misplaced;
        }
    }
    return misplaced;
}

TEST_F(Pipeline, ExtraChannelsLeaveAsLateAsTheFrontPairFromTheirOwnSilence) {
    struct Case {
        unsigned channels;
        unsigned bits;
        std::uint8_t silence;
    };
    // Silence is 0x80 for 8-bit samples, which are unsigned, and 0x00 for the wider signed ones.
    for (const Case c : {Case{6, 8, 0x80}, Case{3, 16, 0x00}, Case{8, 24, 0x00}, Case{4, 32, 0x00}}) {
        // A new pipeline for each case, so no delayed bytes are left from the case before.
        PcmPipeline fresh;
        const PcmFormat f = format(c.channels, 44100, c.bits);
        const Bytes input = randomBytes(100 * f.shape.bytesPerFrame, c.bits);
        Bytes output(input.size());
        auto length = static_cast<std::uint32_t>(input.size());
        ASSERT_EQ(fresh.process(host_, f, output.data(), input.data(), length, false, false), ChunkStatus::done);
        EXPECT_EQ(misplacedExtraBytes(input, output, f, kLatency, c.silence), 0) << c.channels << " x " << c.bits;
    }
}

TEST_F(Pipeline, ANewFormatOrAResumeStartsTheDelayOver) {
    // Formats with the same rate, latency and extra bytes per frame: only
    // the change itself tells the delay that its bytes mean something else.
    struct Change {
        PcmFormat from;
        PcmFormat to;
        std::uint8_t silence;
    };
    // Each of these formats carries 4 extra bytes per frame: 4 x 1, 2 x 2 and 1 x 4. A delay that
    // compared only sizes would keep its old bytes.
    const Change changes[] = {
        {format(6, 44100, 8), format(4, 44100, 16), 0x00},  // 0x80 0x80 would read as -32640
        {format(4, 44100, 16), format(3, 44100, 32), 0x00},
        {format(3, 44100, 32), format(6, 44100, 8), 0x80},
    };
    for (const Change& change : changes) {
        (void)run(change.from, randomBytes(50 * change.from.shape.bytesPerFrame, 3));
        // Called between the two runs, as the old format's last 7 frames still sit in the delay at
        // this point.
        pipeline_.formatChanged();
        const Bytes input = randomBytes(50 * change.to.shape.bytesPerFrame, 4);
        EXPECT_EQ(misplacedExtraBytes(input, run(change.to, input), change.to, kLatency, change.silence), 0)
            << change.from.shape.bytesPerFrame << "-byte frames to " << change.to.shape.bytesPerFrame;
    }

    // The effect's look-ahead empties on every resume; the delay follows.
    const PcmFormat f = format(4, 44100, 16);
    (void)run(f, randomBytes(50 * 8, 5));
    // Format and rate stay the same and formatChanged is not called, so the suspend is the only
    // sign that the delay must start over.
    host_.suspend();
    const Bytes input = randomBytes(50 * 8, 6);
    EXPECT_EQ(misplacedExtraBytes(input, run(f, input), f, kLatency, 0x00), 0);
}

TEST_F(Pipeline, FailuresWriteNothing) {
    const Bytes input = randomBytes(40, 7);
    PcmFormat twelveBits = format(2, 44100, 16);
    // Twelve valid bits in a 16-bit container is a layout the pipeline refuses. The length it
    // reports is then 0, so run returns an empty vector.
    twelveBits.shape.layout.validBits = 12;
    EXPECT_TRUE(run(twelveBits, input, false, false, ChunkStatus::unsupportedLayout).empty());
    EXPECT_TRUE(fake_.processedFrames.empty());

    // Never opened, so process must report noEffect and set the length to 0.
    EffectHost closed(nullptr);
    Bytes output(input.size());
    auto length = static_cast<std::uint32_t>(input.size());
    EXPECT_EQ(pipeline_.process(closed, format(2, 44100, 16), output.data(), input.data(), length, false, false),
              ChunkStatus::noEffect);
    EXPECT_EQ(length, 0u);
}

TEST_F(Pipeline, ChunksThatFitAllocateNothing) {
    // A growing log would count as an allocation during process. The loops below pass 18 chunks in
    // all.
    fake_.calls.reserve(100);  // the stand-in's own logs
    fake_.processedFrames.reserve(100);
    // The reservation is in frames, and 4096 is also the longest chunk used below, so the
    // conversion buffers should not have to grow.
    ASSERT_TRUE(pipeline_.reserve(4096));
    for (const PcmFormat& f : {format(2, 44100, 16), format(6, 44100, 24), format(1, 48000, 8)}) {
        const Bytes input = randomBytes(4096 * f.shape.bytesPerFrame, 8);
        Bytes output(input.size());
        auto length = static_cast<std::uint32_t>(input.size());
        // The first chunk of a multichannel format sizes the delay.
        ASSERT_EQ(pipeline_.process(host_, f, output.data(), input.data(), length, false, false), ChunkStatus::done);
        // Starts and ends at the full reservation with shorter chunks between, so neither
        // shrinking nor growing back may allocate.
        for (const std::uint32_t frames : {4096u, 1u, 64u, 4000u, 4096u}) {
            length = static_cast<std::uint32_t>(frames * f.shape.bytesPerFrame);
            const long before = qlumen::testing::allocationCount();
            // The status is kept and checked later, so that nothing but process runs between the
            // two readings of the counter.
            const ChunkStatus status = pipeline_.process(host_, f, output.data(), input.data(), length, false, false);
            EXPECT_EQ(qlumen::testing::allocationCount(), before)
                << f.shape.channels << " channels, " << frames << " frames";
            EXPECT_EQ(status, ChunkStatus::done);
        }
    }
}

}  // namespace
}  // namespace qlumen::test
