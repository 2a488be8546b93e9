#include "Progress.h"

namespace quorallix::render {

Progress::Progress(int total_, bool terminal_, std::FILE* stream_)
    : total(total_), terminal(terminal_), stream(stream_), start(std::chrono::steady_clock::now())
{
}

void Progress::frameDone(const std::string& name)
{
    ++done;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double rate = seconds > 0 ? done / seconds : 0.0;
    const double left = rate > 0 ? (total - done) / rate : 0.0;
    if (!terminal) {
        std::fprintf(stream, "frame %d/%d %s (%.2f frames/s)\n", done, total, name.c_str(), rate);
        std::fflush(stream);
        return;
    }
    constexpr int WIDTH = 30;
    const int filled = total > 0 ? done * WIDTH / total : WIDTH;
    std::string bar(size_t(filled), '=');
    if (filled < WIDTH)
        bar += '>' + std::string(size_t(WIDTH - filled - 1), ' ');
    const int secondsLeft = int(left + 0.5);
    std::fprintf(stream, "\r[%s] %d/%d frames  %.2f frames/s  %d:%02d left ", bar.c_str(), done, total, rate,
                 secondsLeft / 60, secondsLeft % 60);
    std::fflush(stream);
}

void Progress::finish()
{
    if (terminal && done > 0)
        std::fputc('\n', stream);
}

} // namespace quorallix::render
