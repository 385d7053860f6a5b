// The backend-independent parts of the movie file service and the FFmpeg helpers
// both of its sides use.
#include "media/movie/movie_file.h"

#include <cctype>
#include <cmath>
#include <cstdarg>
#include <vector>
#include <mutex>

#include "media/message.h"
#include "media/movie/ffmpeg_handles.h"
#include "media/output_file.h"

namespace vq::avi {

std::uint32_t StringToFourCC(std::string_view text) {
  char c[4] = {' ', ' ', ' ', ' '};
  for (std::size_t i = 0; i < 4 && i < text.size(); ++i) c[i] = text[i];
  return MakeFourCC(c[0], c[1], c[2], c[3]);
}

std::string FourCCToString(std::uint32_t code) {
  if (code == 0) return {};
  std::string s(4, '.');
  for (int i = 0; i < 4; ++i) {
    const auto ch = static_cast<unsigned char>(code >> (8 * i));
    if (ch >= 0x20 && ch < 0x7F) s[static_cast<std::size_t>(i)] = static_cast<char>(ch);
  }
  return s;
}

BitmapInfoHeader Bgrx32Header(std::int32_t width, std::int32_t height) {
  BitmapInfoHeader h;
  h.width = width;
  h.height = height;
  return h;
}

namespace {

bool EndsWithAvi(std::string_view name) {
  if (name.size() < 4) return false;
  std::string tail(name.substr(name.size() - 4));
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".avi";
}

// Floor division for a positive divisor.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

std::int32_t Clamp32(std::int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}

}  // namespace

std::int32_t AviStream::TimeToSample(std::int32_t ms) const {
  const StreamInfo& i = Info();
  if (i.rate == 0 || i.scale == 0) return 0;
  // rate ≤ 2^32 and |ms| < 2^31 keep the product inside 64 bits.
  return Clamp32(FloorDiv(std::int64_t{ms} * i.rate, std::int64_t{i.scale} * 1000));
}

std::int32_t AviStream::SampleToTime(std::int32_t position) const {
  const StreamInfo& i = Info();
  if (i.rate == 0 || i.scale == 0) return 0;
  const std::int64_t num = std::int64_t{position} * i.scale * 1000;
  return Clamp32(-FloorDiv(-num, i.rate));
}

SphericalLayout PanoramaLayout(std::int32_t width, std::int32_t height) {
  SphericalLayout layout;
  layout.projection = Projection::Equirectangular;
  if (width < 1 || height < 1) return layout;
  // The picture covers ±180·H/W degrees about the horizon, of the sphere's
  // ±90: the rest, (1/2 − H/W) of the full height, is missing above and below.
  const double missing = 0.5 - static_cast<double>(height) / width;
  if (missing > 0) layout.boundTop = layout.boundBottom = static_cast<std::uint32_t>(std::ldexp(missing, 32));
  return layout;
}

namespace ffmpeg {

std::string ErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

namespace {

// FFmpeg hands over a line in pieces (a prefix, then the text, sometimes in
// several calls); each thread gathers its own until the newline, so a detail
// is never cut off or mixed with another thread's.
void RouteLog(void* avcl, int level, const char* fmt, va_list args) {
  if (level > av_log_get_level() || !ShowsDetails()) return;
  thread_local std::string pending;
  thread_local int printPrefix = 1;
  char piece[1024];
  const int n = av_log_format_line2(avcl, level, fmt, args, piece, sizeof piece, &printPrefix);
  if (n < 0) return;
  pending += piece;
  if (!pending.empty() && pending.back() == '\n') {
    ShowDetail(pending);
    pending.clear();
  }
}

}  // namespace

void InitLogging() {
  static std::once_flag once;
  std::call_once(once, [] {
    av_log_set_level(AV_LOG_INFO);
    av_log_set_callback(RouteLog);
  });
}

namespace {

// The demuxers of the containers the suite plays. Others are never tried: a
// playlist, a concat list or an image sequence names further files, and a
// hostile one saved under a movie's name would make us open them.
constexpr const char* kMovieDemuxers = "avi,mov,matroska,mpegts";

// Why a file no demuxer of ours takes is not played: its own format where
// FFmpeg knows it.
std::string NotOurContainer(const std::string& path) {
  std::string format, error;
  if (std::vector<std::uint8_t> head; ReadInputPrefix(path, 4096, head, error)) {
    const auto got = head.size();
    head.resize(got + AVPROBE_PADDING_SIZE, 0);  // the probes read past the data
    AVProbeData probe{};
    probe.filename = "";
    probe.buf = head.data();
    probe.buf_size = static_cast<int>(got);
    int score = 0;
    if (const AVInputFormat* found = av_probe_input_format3(&probe, 1, &score); found && score > AVPROBE_SCORE_MAX / 4)
      format = found->long_name ? found->long_name : found->name;
  }
  return path + ": " + (format.empty() ? std::string("not a movie") : format + ", not a movie") +
         " (AVI, MP4, MOV, Matroska, WebM and MPEG-TS movies play)";
}

// Opens a local file with `format`, or the one FFmpeg finds by probing when null.
InputPtr OpenLocalInput(const std::string& path, const AVInputFormat* format, std::string* why) {
  InitLogging();
  // A pipe or a device would block the open or the reads; a folder is no movie.
  std::string error;
  if (!CheckInputFile(path, error)) {
    if (why) *why = error;
    return nullptr;
  }
  // Local files only: the "file:" prefix keeps a name like "clip:1.avi" or
  // "http://host/x.avi" from being taken for a URL, and the whitelist keeps
  // the demuxer from opening anything but local files.
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  av_dict_set(&options, "format_whitelist", kMovieDemuxers, 0);
  AVFormatContext* raw = nullptr;
  const std::string url = "file:" + path;
  const int rc = avformat_open_input(&raw, url.c_str(), format, &options);
  av_dict_free(&options);
  if ((rc == AVERROR_INVALIDDATA || rc == AVERROR(EINVAL)) && !format) {  // EINVAL: a format not on the list
    if (why) *why = NotOurContainer(path);
    return nullptr;
  }
  if (rc < 0) {
    if (why) *why = path + ": " + ErrorText(rc);
    return nullptr;
  }
  return InputPtr(raw);
}

}  // namespace

InputPtr OpenAviInput(const std::string& path, std::string* why) {
  return OpenLocalInput(path, av_find_input_format("avi"), why);
}

bool IsStillFormat(const AVInputFormat* format) {
  if (!format || !format->name) return false;
  const std::string_view name = format->name;
  return name == "image2" || (name.size() > 5 && name.substr(name.size() - 5) == "_pipe");
}

InputPtr OpenMovieInput(const std::string& path, std::string* why, bool* isAvi) {
  *isAvi = true;
  if (EndsWithAvi(path)) return OpenAviInput(path, why);
  InputPtr input = OpenLocalInput(path, nullptr, why);
  if (!input) return nullptr;
  if (IsStillFormat(input->iformat)) {
    if (why) *why = path + ": a still picture, not a movie";
    return nullptr;
  }
  // An AVI under another name is read exactly as one named ".avi".
  if (std::string_view(input->iformat->name) == "avi") return OpenAviInput(path, why);
  *isAvi = false;
  return input;
}

std::int64_t FrameBytes(std::int64_t width, std::int64_t height) {
  if (width < 1 || height < 1 || width > kMaxFrameSide || height > kMaxFrameSide) return -1;
  const std::int64_t bytes = width * height * 4;
  return bytes > kMaxFrameBytes ? -1 : bytes;
}

}  // namespace ffmpeg
}  // namespace vq::avi
