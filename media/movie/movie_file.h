#pragma once
// media/movie/: the movie file service on FFmpeg for every container. This
// header is its interface: every movie the suite reads (AVI, MP4, MOV,
// Matroska, WebM and whatever else FFmpeg reads) and every movie it writes
// goes through it. Behind it: demux.cpp (the file and its streams),
// frame_index.cpp (which pictures a file holds), avi_fetch.cpp and
// timed_fetch.cpp (pictures by frame number), sound_reader.cpp (sound as PCM),
// decode_ahead, picture_convert and yuv_pixels (decoding and colour
// conversion), writer.cpp and encoder.cpp (writing). movie_source.h and
// movie_loop.h build the viewers' movie source and loop on it. Nothing above
// media/ sees FFmpeg.
//
// Reading, in call order:
//   AviFile::Open(path)              read-only; fails for anything that is not a
//                                    readable movie
//   file->GetStream(type, 0)         first "vids" or "auds" stream, or null
//   stream->Info(), Start(), Length(), ReadFormat(), TimeToSample(), ...
//   stream->Read(...)                sound: PCM samples at a sample position
//   stream->OpenFrameFetch(format)   video: a decoder into one stable buffer
//   fetch->GetFrame(n)               header + pixels of frame n
//   destroy the fetcher, then the file (streams belong to the file)
//
// Writing, in call order:
//   AviWriter::Create(path, inputs)  checks the target and starts a new file
//                                    beside it (media/output_file.h); the
//                                    target is not touched yet
//   writer->CreateStream(header)     a video or sound stream, by header.type
//   [sound] stream->SetFormat(18-byte WaveFormat); stream->Write(...) ...
//   [video] writer->MakeCompressedStream(video, options)
//           compressed->SetFormat(40- or 44-byte BitmapInfoHeader)
//           compressed->Write(frame, 1, pixels, bytes, kKeyFrame) ...
//   writer->Close() or destroy the writer: finishes the file and only then
//   puts it in the target's place. Whatever was written up to then is a
//   valid AVI (OpenDML past 1 GiB, so files past 2 GB stay readable).
//   writer->Discard() instead: drops the new file; an old target stays.
//
// Threads. Nothing here is global: there is no init/exit bracket. After Open
// returns, the stream descriptions (Info, Start, Length, ReadFormat, the time
// conversions) never change and may be read from any thread. Each of these is
// used by one thread at a time: one stream's Read, one FrameFetcher, one
// AviWriter with all its streams. A sound stream's Read and a video
// FrameFetcher of the same file may run at the same time on different threads
// (each reads the file through its own handle). The AviFile must outlive its
// streams' use; a FrameFetcher keeps no reference to the AviFile and may
// outlive it.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vq {
class PanoramaRows;  // engine/engine.h
}

namespace vq::avi {

// ---------------------------------------------------------------------------
// Four-character codes

constexpr std::uint32_t MakeFourCC(char a, char b, char c, char d) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(a)) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(d)) << 24;
}

constexpr std::uint32_t kStreamTypeVideo = MakeFourCC('v', 'i', 'd', 's');
constexpr std::uint32_t kStreamTypeAudio = MakeFourCC('a', 'u', 'd', 's');

// The code of the first four characters of `text`, blank-padded when shorter
// ("vids" gives kStreamTypeVideo). Case is kept.
std::uint32_t StringToFourCC(std::string_view text);

// The four characters of `code`; non-printable bytes become '.'. 0 (the code of
// uncompressed bitmaps) gives "".
std::string FourCCToString(std::uint32_t code);

// ---------------------------------------------------------------------------
// Records, laid out byte for byte as in the AVI format

// The 40-byte bitmap header. Video formats are this header, optionally padded
// (the converter passes 44 bytes: the header and four zero bytes).
struct BitmapInfoHeader {
  std::uint32_t size = 40;
  std::int32_t width = 0;
  std::int32_t height = 0;  // > 0: rows bottom-up
  std::uint16_t planes = 1;
  std::uint16_t bitCount = 32;
  std::uint32_t compression = 0;  // 0 = uncompressed (BI_RGB), else a four-character code
  std::uint32_t sizeImage = 0;    // bytes of the pixels; may be 0 for BI_RGB
  std::int32_t xPelsPerMeter = 0;
  std::int32_t yPelsPerMeter = 0;
  std::uint32_t clrUsed = 0;
  std::uint32_t clrImportant = 0;
};
static_assert(sizeof(BitmapInfoHeader) == 40);

// The 32-bit bottom-up BI_RGB header for frames of width × height.
BitmapInfoHeader Bgrx32Header(std::int32_t width, std::int32_t height);

#pragma pack(push, 1)
// The 18-byte wave format header (with the size of the extra bytes).
struct WaveFormat {
  std::uint16_t formatTag = 1;  // 1 = PCM
  std::uint16_t channels = 0;
  std::uint32_t samplesPerSec = 0;
  std::uint32_t avgBytesPerSec = 0;
  std::uint16_t blockAlign = 0;  // bytes of one sample of all channels
  std::uint16_t bitsPerSample = 0;
  std::uint16_t extraSize = 0;
};
#pragma pack(pop)
static_assert(sizeof(WaveFormat) == 18);

constexpr std::uint16_t kWaveFormatPcm = 1;

struct FrameRect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// A stream's header (the 140-byte stream information record). rate ÷ scale is
// samples per second: frames for video, sample frames (all channels) for sound.
struct StreamInfo {
  std::uint32_t type = 0;     // kStreamTypeVideo or kStreamTypeAudio
  std::uint32_t handler = 0;  // codec four-character code (0 for sound)
  std::uint32_t flags = 0;
  std::uint32_t capabilities = 0;
  std::uint16_t priority = 0;
  std::uint16_t language = 0;
  std::uint32_t scale = 1;
  std::uint32_t rate = 0;
  std::uint32_t start = 0;   // first position, in samples
  std::uint32_t length = 0;  // in samples
  std::uint32_t initialFrames = 0;
  std::uint32_t suggestedBufferSize = 0;  // bytes
  std::uint32_t quality = 0xFFFFFFFF;     // 0 … 10000, all ones = default
  std::uint32_t sampleSize = 0;           // bytes per sample; 0 = varies
  FrameRect frame;                        // video: 0, 0, width, height
  std::uint32_t editCount = 0;
  std::uint32_t formatChangeCount = 0;
  std::array<char, 64> name{};
};
static_assert(sizeof(StreamInfo) == 140);

// Write flag: the sample is a key frame.
constexpr std::uint32_t kKeyFrame = 0x10;

// ---------------------------------------------------------------------------
// Reading

class FrameFetcher;

// One stream of an opened file.
//
// Sound is always presented as PCM, whatever the file stores (PCM of 8, 16,
// 24 or 32 bits, ADPCM, MP3, anything FFmpeg decodes): unsigned 8-bit and
// signed 16-bit PCM pass through unchanged; every other sound is presented as
// signed 16-bit PCM with the file's channels and sample rate. Info(),
// ReadFormat(), Length() and Read() all describe that PCM view: scale =
// blockAlign, rate = avgBytesPerSec, sampleSize = blockAlign, start = 0, and a
// position is a sample frame (one sample of every channel).
class AviStream {
 public:
  virtual ~AviStream() = default;

  virtual const StreamInfo& Info() const = 0;
  std::int32_t Start() const { return static_cast<std::int32_t>(Info().start); }
  std::int32_t Length() const { return static_cast<std::int32_t>(Info().length); }
  bool IsVideo() const { return Info().type == kStreamTypeVideo; }

  // The stream's format: a BitmapInfoHeader for video (compression = the
  // codec's four-character code, 0 for uncompressed), the 18-byte WaveFormat
  // for sound. With `format` null, sets *size to the format's size; otherwise
  // copies at most *size bytes and sets *size to the bytes copied. `position`
  // is accepted for symmetry and ignored: a stream has one format.
  virtual bool ReadFormat(std::int32_t position, void* format, std::int32_t* size) const = 0;

  // Sound: reads whole samples from position `start` on: at most `samples`,
  // no more than fit in `bufferBytes`, none past the end. Positions before
  // Start() read as silence. With `buffer` null, reports what `samples`
  // samples would take. Returns false only on a read or decode failure; the
  // counts are then what was delivered before it. Sequential reads continue
  // the decoder; a jump seeks. Memory use does not grow with the stream.
  // Video streams read nothing and return false.
  virtual bool Read(std::int32_t start, std::int32_t samples, void* buffer, std::int32_t bufferBytes,
                    std::int32_t* bytesRead, std::int32_t* samplesRead) = 0;

  // Conversions at the stream's rate. TimeToSample rounds down (the sample
  // playing at that moment); SampleToTime rounds up to a whole millisecond, so
  // TimeToSample(SampleToTime(n)) == n whenever a sample lasts ≥ 1 ms.
  std::int32_t TimeToSample(std::int32_t ms) const;
  std::int32_t SampleToTime(std::int32_t position) const;

  // Video: opens a decoder whose frames come out as `wanted`, which must be
  // null (the best display format, which is the same) or a 40-byte 32-bit
  // BI_RGB header of the stream's frame size with positive height. Fails (null,
  // reason in `why`) when the stream's codec has no FFmpeg decoder, the format
  // cannot be delivered, or the frame buffer cannot be allocated.
  virtual std::unique_ptr<FrameFetcher> OpenFrameFetch(const BitmapInfoHeader* wanted,
                                                       std::string* why = nullptr) = 0;
};

// A decoder into one buffer: a 40-byte BitmapInfoHeader (32-bit, bottom-up,
// BI_RGB) followed directly by width × height BGRX pixels, rows bottom-up,
// stride 4 × width. The buffer's address never changes while the fetcher
// lives; every GetFrame overwrites it in place.
class FrameFetcher {
 public:
  virtual ~FrameFetcher() = default;

  // Decodes frame `n` (a stream position) into the buffer and returns the
  // buffer's address. n equal to the last frame fetched does nothing; a later
  // frame whose key frame is not beyond the current one decodes forward
  // without seeking; any other jump seeks to the key frame at or before n and
  // decodes forward (a short gap is read past instead, without decoding what
  // precedes its key frame). Returns null when n is outside the stream or its data
  // cannot be read or decoded; the buffer then holds the last good frame. A
  // dropped frame (no data stored at n) gives the stored frame before it.
  virtual const BitmapInfoHeader* GetFrame(std::int32_t n) = 0;

  // The buffer (valid from OpenFrameFetch on, zero pixels before the first
  // fetch).
  virtual const BitmapInfoHeader* Buffer() const = 0;

  // From now on, each GetFrame only decodes, and the rows of the buffer hold
  // the frame fetched once the returned object's Need has been asked for
  // them (from any thread, several at once, never during GetFrame); a frame
  // that failed leaves the last good one to be converted. For a reader that
  // uses part of the picture: a narrow view of a 4K movie. Null when the
  // fetcher cannot (every GetFrame then converts the whole picture); the
  // object belongs to the fetcher. Pictures the row loops do not take are
  // still converted whole by GetFrame.
  virtual PanoramaRows* ConvertRowsOnDemand() { return nullptr; }

  // What the fetcher has done so far, for tests and benchmarks.
  struct Stats {
    std::int64_t seeks = 0;
    std::int64_t framesDecoded = 0;  // including those decoded only to reach another
  };
  virtual Stats GetStats() const = 0;
};

// Spherical Video V2 metadata of a video stream (the sv3d and st3d boxes of
// MP4 and MOV, the Projection and StereoMode elements of Matroska).
enum class Projection { Flat, Equirectangular, Cubemap, Mesh, Other };  // Flat: none stored
enum class StereoLayout { Mono, TopBottom, LeftRight, Other };           // TopBottom: left eye on top

struct SphericalLayout {
  Projection projection = Projection::Flat;
  // Equirectangular: the parts of the whole 360 × 180 degree picture that the
  // stored one leaves out on each side, in units of 2^-32 of its width or
  // height (all 0: the whole sphere).
  std::uint32_t boundLeft = 0, boundTop = 0, boundRight = 0, boundBottom = 0;
  double yaw = 0, pitch = 0, roll = 0;  // degrees: the picture's pose (the view to start with)
  StereoLayout stereo = StereoLayout::Mono;
};

// Why a movie of `layout` cannot be shown ("" when it can): cubemaps,
// meshes, unknown projections and unknown stereo layouts. The viewers show a
// cropped equirectangular picture at its place on the sphere, black
// elsewhere, and of a stereo pair the left eye only; the video stream's
// frame size (Info().frame) is then that of what is shown.
std::string UnshownLayout(const SphericalLayout& layout);

// The layout of a W × H panorama as the suite shows it: 360 degrees across,
// the same angular scale down, centred on the horizon, monoscopic.
SphericalLayout PanoramaLayout(std::int32_t width, std::int32_t height);

// What a file holds, in FFmpeg's names, for showing to the user.
struct MediaDescription {
  std::string container;   // "AVI (Audio Video Interleaved)", "QuickTime / MOV", ...
  std::string videoCodec;  // "h264", "mjpeg", ...; empty without video
  std::string soundCodec;  // "aac", "pcm_s16le", ...; empty without sound
  double seconds = 0;      // the file's duration; 0 when it does not say
  bool avi = false;        // read as an AVI (positions are the file's own)
  SphericalLayout spherical;  // of the video stream
};

class AviFile {
 public:
  virtual ~AviFile() = default;

  // Opens `path` for reading only. Null (reason in `why`) when the file cannot
  // be read or is not a movie. A name ending in ".avi" (any case), and any
  // file whose content is an AVI, is read as an AVI: positions are the file's
  // own sample numbers. Every other container FFmpeg reads (MP4, MOV,
  // Matroska, WebM, ...) is found by its content; there frame n is the
  // picture shown at time n / rate from the video's first picture (rate = the
  // stream's average frame rate, given as Info().rate / Info().scale), the
  // frame count is the container's or else its duration at that rate, and a
  // fetch past the last picture gives the last picture. Still pictures
  // (JPEG, PNG) are refused.
  static std::unique_ptr<AviFile> Open(const std::filesystem::path& path, std::string* why = nullptr);

  // The `index`-th stream of `type` (kStreamTypeVideo / kStreamTypeAudio), or
  // null. Streams whose media FFmpeg does not recognise are still returned for
  // video (so that fetch-open can report the missing decoder); a sound stream
  // is returned only when it can be decoded.
  virtual AviStream* GetStream(std::uint32_t type, int index) = 0;

  virtual const MediaDescription& Description() const = 0;
};

// True when `path` is a movie by its content: FFmpeg opens it as a container
// with a video stream, and it is not a still picture. Reads the file's head.
bool IsMovieFile(const std::filesystem::path& path);

// ---------------------------------------------------------------------------
// Compression options

// One video encoder that can write into an AVI file on this machine.
struct Compressor {
  std::string name;         // FFmpeg encoder name; "rawvideo" = uncompressed
  std::string description;  // human-readable
  std::uint32_t fourcc = 0; // the code written into the file; 0 for uncompressed
  bool lossy = false;       // trades quality for size: CompressOptions::quality applies
  bool intraOnly = true;    // every frame is a key frame: keyFrameEvery does not apply
};

// The encoders the AVI muxer accepts and that open on this machine,
// uncompressed ("rawvideo", BI_RGB) first, then by name. Built once (the first
// call probes each encoder) and cached; safe from any thread.
const std::vector<Compressor>& ListCompressors();

// The list entry named `name` (as in Compressor::name), or null.
const Compressor* FindCompressor(std::string_view name);

// The container an output name asks for by its ending (any case): "mp4",
// "mov" and "matroska" for ".mp4", ".mov" and ".mkv"; "avi" for any other.
std::string_view OutputContainer(const std::filesystem::path& path);

// Whether the container of `path` holds frames of `encoder` (a
// Compressor::name); false with the reason when it does not. Other containers
// than AVI take no uncompressed frames.
bool ContainerTakes(const std::filesystem::path& path, std::string_view encoder, std::string* why = nullptr);

// The compressors a container (as OutputContainer names it) holds: for AVI
// the whole list as it is; for the others first those their players expect
// (H.264, H.265, MPEG-4, MJPEG), then the rest it takes. Never one it refuses.
std::vector<Compressor> CompressorsFor(std::string_view container);

// The first of CompressorsFor(container): what a new movie starts with when
// the user has chosen nothing ("mjpeg" for AVI, "libx264" for MP4, MOV and
// Matroska where that encoder is present).
std::string DefaultEncoder(std::string_view container);

struct CompressOptions {
  std::string encoder = "rawvideo";  // a Compressor::name
  std::int32_t keyFrameEvery = 0;    // frames between key frames; 0 = encoder default, 1 = all
  std::int32_t dataRateKBps = 0;     // target kilobytes per second; 0 = not set
  std::int32_t quality = -1;         // 0 (smallest) … 10000 (best); -1 = encoder default
};

// ---------------------------------------------------------------------------
// Writing
//
// The container follows the target's name (OutputContainer): AVI as
// described here, or MP4, MOV and Matroska through FFmpeg's muxers. There
// video must be compressed by an encoder the container takes, and PCM sound
// is stored as PCM (MOV, Matroska) or encoded to AAC (MP4). MP4 and MOV get
// their index at the front, so that they play while they download.
// Uncompressed frames are stored opaque: the unused fourth byte is written as
// 255, which tools that read it as alpha expect.

// What the user is told when the encoder refuses the frame format, in every
// program that writes movies.
inline constexpr std::string_view kCodecRefused =
    "The codec is not support current video format\r\nTry to use other codec.\r\n"
    "Some codec's require a specific frame size,\r\n AFAIK DivX requires the width and \r\n"
    "height to be a multiple of 4/8/16";

class AviWriteStream {
 public:
  virtual ~AviWriteStream() = default;

  // Video: a 40-byte header or longer (bytes past the 40 are ignored) that
  // describes 32-bit BI_RGB bottom-up frames of positive width and height. On a
  // compressed stream this opens the encoder; an encoder that refuses that frame
  // size (for example an odd width or height for one that stores 4:2:0 colour)
  // fails here, with the reason in `why`. On a plain video stream the frames are
  // stored uncompressed.
  // Sound: an 18-byte PCM WaveFormat (8, 16, 24 or 32 bits).
  // Once per stream, before the first Write.
  [[nodiscard]] virtual bool SetFormat(std::int32_t position, const void* format, std::int32_t size,
                                       std::string* why = nullptr) = 0;

  // Stores `samples` samples at position `start`: for video one frame of
  // width × height × 4 bytes of bottom-up BGRX pixels, for sound whole PCM
  // sample frames. Positions are expected in increasing order; a position
  // below the next free one (a rewound counter) is stored at the next free
  // position instead, since a written file only grows. On a compressed stream
  // the encoder places key frames by CompressOptions::keyFrameEvery and
  // `flags` is not needed; on an uncompressed stream every frame is a key frame.
  [[nodiscard]] virtual bool Write(std::int32_t start, std::int32_t samples, const void* data,
                                   std::int32_t bytes, std::uint32_t flags,
                                   std::string* why = nullptr) = 0;

  // After SetFormat: what the stream changed to suit its encoder, for the user
  // to read once ("" when nothing): an encoder that takes even sizes only gets
  // the picture with its last column or row repeated, one pixel larger.
  virtual std::string Notice() const { return {}; }
};

class AviWriter {
 public:
  // Finishes the file as Close() does, ignoring failures.
  virtual ~AviWriter() = default;

  // Starts a new file for `path` through OutputFile: refused (null with a
  // reason) for a folder, a file the user may not write, or the same file as
  // one of `inputs`. An old file at `path` stays until Close succeeds.
  static std::unique_ptr<AviWriter> Create(const std::filesystem::path& path, std::string* why = nullptr,
                                           std::span<const std::filesystem::path> inputs = {});

  // A new stream with `header`: a video stream when header.type is
  // kStreamTypeVideo (scale and rate give the frame rate), a sound stream when
  // kStreamTypeAudio. Null after the first frame has been written (the file
  // layout is fixed then) or for another type. The writer owns the stream.
  virtual AviWriteStream* CreateStream(const StreamInfo& header, std::string* why = nullptr) = 0;

  // A stream that compresses what is written to it into `source`'s place in the
  // file with the encoder of `options`. Null when the encoder is not in
  // ListCompressors() or `source` is not a video stream of this writer without
  // a format. `source` must not be written to afterwards.
  virtual AviWriteStream* MakeCompressedStream(AviWriteStream* source, const CompressOptions& options,
                                               std::string* why = nullptr) = 0;

  // Marks the video as a spherical picture of `layout`: equirectangular or
  // cubemap, with its bounds, pose and stereo layout (MP4 and Matroska; AVI
  // has no place for it, and FFmpeg 5's MOV muxer writes none). Before the
  // first frame.
  virtual void SetSpherical(const SphericalLayout& layout) = 0;

  // For a recording of a movie that starts over: the sound written before
  // the first frame starts again where the pictures written so far end. What
  // of the earlier round would play beyond that point is dropped and a gap
  // before it is filled with silence; from then on the sound ends with the
  // pictures (Close, too, cuts it or fills it up to them). Call it between
  // frames, on the thread that writes them; no sound may be written after it.
  // False (why) when sound was written after the first frame: only what came
  // before is kept to play again.
  [[nodiscard]] virtual bool RepeatSound(std::string* why = nullptr) = 0;

  // Drains the encoders, finishes the file (index, headers) and renames it
  // over the target. A file whose streams got no format yet is still finished
  // as a valid AVI with the streams that have one. On failure the new file is
  // removed and an old target stays as it was. Later calls do nothing and
  // return the first result.
  [[nodiscard]] virtual bool Close(std::string* why = nullptr) = 0;

  // For a job that was stopped or failed part-way: finishes what was written
  // as Close does, but with the sound cut where the pictures end, and puts
  // the file by OutputFile::CommitPartial (at the target when no file is
  // there, else beside it as NAME-partial.EXT); `placed` gets where. On
  // failure (a full disk) the new file is removed and `why` says why.
  [[nodiscard]] virtual bool ClosePartial(std::filesystem::path* placed, std::string* why = nullptr) = 0;

  // Drops the new file without touching the target (a failed conversion).
  // Close afterwards returns false.
  virtual void Discard() = 0;
};

// Makes a job's writer as AviWriter::Create does (null: that function
// itself). Tests put a writer of their own in its place, one that is slow
// or fails at a given frame.
using WriterFactory = std::function<std::unique_ptr<AviWriter>(
    const std::filesystem::path& path, std::string* why, std::span<const std::filesystem::path> inputs)>;

// `make` when set, else AviWriter::Create.
std::unique_ptr<AviWriter> CreateWriter(const WriterFactory& make, const std::filesystem::path& path,
                                        std::string* why, std::span<const std::filesystem::path> inputs);

}  // namespace vq::avi
