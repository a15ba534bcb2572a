#include "CaptureInput.h"

#include "DecodeOutput.h"
#include "netcapture/CaptureDecoder.h"

namespace {

class CCaptureLines final : public ICaptureSink {
public:
    CCaptureLines(CDecodeOutput& output, const OutputFlush& flush,
                  std::vector<std::string>& warnings)
        : m_Output(output), m_Flush(flush), m_Warnings(warnings) {}

    void OnStream(const CStreamId&, const std::vector<CCapturePress>& presses) override {
        for (const CCapturePress& press : presses) {
            m_Output.OnCapturePress(press);
        }
        m_Output.TakeText(m_Text);
        m_Flush(m_Text);
    }
    void OnWarning(const std::string& line) override { m_Warnings.push_back(line); }

private:
    CDecodeOutput& m_Output;
    const OutputFlush& m_Flush;
    std::vector<std::string>& m_Warnings;
    std::string m_Text;
};

} // namespace

bool IsCaptureInput(const std::string& path) {
    return IsCaptureFile(path);
}

std::string DecodeCapture(const std::string& path, const DecodeOptions& options, const std::string& label,
                          const OutputFlush& flush, SourceProgress* progress,
                          std::vector<std::string>& warnings) {
    if (options.UsesDetector()) {
        return "a capture gives validated presses only (--raw, --events and --trace take sound files)";
    }
    OutputStyle style;
    style.json = options.json;
    style.file = label;
    CDecodeOutput output(std::move(style), 8000);
    CCaptureLines lines(output, flush, warnings);
    CCaptureDecoder decoder(lines);
    CCaptureProgress where;
    if (progress != nullptr) {
        where = {&progress->frames, &progress->total};
    }
    std::string error = decoder.Run(path, where);
    std::string text;
    output.TakeText(text);
    flush(text);
    if (progress != nullptr) {
        progress->presses = output.PressCount();
    }
    return error;
}
