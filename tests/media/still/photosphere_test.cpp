// Phone photospheres: GPano fields in a JPEG's XMP, written by the test into
// an APP1 segment of a picture it encodes; read back, placed on the sphere,
// and shown from their initial view. Packets that cannot be trusted are
// ignored with a warning, and a JPEG without them is shown as always.
#include "media/still/photosphere.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "media/still/still_loader.h"
#include "still_jpeg_fixture.h"

namespace vq {
namespace {

using test::EncodeJpeg;
using test::RecordedMessages;
using test::TempPath;

// `jpeg` with an APP1 XMP segment holding `packet` right after its SOI marker.
std::vector<std::uint8_t> WithXmp(std::vector<std::uint8_t> jpeg, const std::string& packet) {
  const std::string body = std::string("http://ns.adobe.com/xap/1.0/", 29) + packet;
  const std::size_t length = body.size() + 2;
  std::vector<std::uint8_t> segment = {0xFF, 0xE1, static_cast<std::uint8_t>(length >> 8),
                                       static_cast<std::uint8_t>(length & 0xFF)};
  segment.insert(segment.end(), body.begin(), body.end());
  jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
  return jpeg;
}

// An XMP packet as phone cameras write it: the fields as attributes.
std::string Packet(const std::string& fields) {
  return "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>"
         "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
         "<rdf:Description rdf:about='' xmlns:GPano='http://ns.google.com/photos/1.0/panorama/' " +
         fields + "/></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
}

const std::string kPartial =
    "GPano:ProjectionType='equirectangular' GPano:FullPanoWidthPixels='800' GPano:FullPanoHeightPixels='400' "
    "GPano:CroppedAreaImageWidthPixels='200' GPano:CroppedAreaImageHeightPixels='50' "
    "GPano:CroppedAreaLeftPixels='100' GPano:CroppedAreaTopPixels='150' GPano:PoseHeadingDegrees='30' "
    "GPano:InitialViewHeadingDegrees='120' GPano:InitialViewPitchDegrees='-10'";

TEST(Photosphere, ReadsTheFieldsAsAttributesOrElements) {
  const auto jpeg = EncodeJpeg(8, 8, [](int, int) { return 0x808080u; });
  Photosphere a, e;
  ASSERT_EQ(ReadPhotosphere(WithXmp(jpeg, Packet(kPartial)), a), XmpRead::Found);
  EXPECT_EQ(a.projection, "equirectangular");
  EXPECT_EQ(a.fullWidth, 800);
  EXPECT_EQ(a.cropTop, 150);
  EXPECT_EQ(a.initialPitch, -10);
  EXPECT_FALSE(a.initialFov);
  const std::string elements =
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
      "<rdf:Description xmlns:P='http://ns.google.com/photos/1.0/panorama/'>"
      "<P:ProjectionType>equirectangular</P:ProjectionType><P:FullPanoWidthPixels> 6000 </P:FullPanoWidthPixels>"
      "<P:InitialHorizontalFOVDegrees>75.5</P:InitialHorizontalFOVDegrees>"
      "</rdf:Description></rdf:RDF></x:xmpmeta>";
  ASSERT_EQ(ReadPhotosphere(WithXmp(jpeg, elements), e), XmpRead::Found);
  EXPECT_EQ(e.fullWidth, 6000);
  EXPECT_EQ(e.initialFov, 75.5);
}

TEST(Photosphere, UntrustedOrForeignPacketsAreIgnored) {
  const auto jpeg = EncodeJpeg(8, 8, [](int, int) { return 0x808080u; });
  struct Case {
    const char* name;
    std::string packet;
    XmpRead result;
  } cases[] = {
      {"cut off", Packet(kPartial).substr(0, 200), XmpRead::Malformed},
      {"not XML", "\x01\x02 GPano:FullPanoWidthPixels='800'", XmpRead::Malformed},
      {"entities (a billion laughs)",
       "<!DOCTYPE x [<!ENTITY a 'aaaaaaaaaa'><!ENTITY b '&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;'>]>"
       "<x:xmpmeta xmlns:x='adobe:ns:meta/' xmlns:GPano='http://ns.google.com/photos/1.0/panorama/' "
       "GPano:ProjectionType='&b;'/>",
       XmpRead::Malformed},
      {"another namespace", Packet("xmlns:G='urn:other' G:FullPanoWidthPixels='800'"), XmpRead::None},
      {"no GPano field", Packet(""), XmpRead::None},
  };
  for (const Case& c : cases) {
    Photosphere p;
    std::string why;
    EXPECT_EQ(ReadPhotosphere(WithXmp(jpeg, c.packet), p, &why), c.result) << c.name;
    EXPECT_EQ(why.empty(), c.result != XmpRead::Malformed) << c.name << ": " << why;
  }
  Photosphere p;
  EXPECT_EQ(ReadPhotosphere(jpeg, p), XmpRead::None);
  const std::vector<std::uint8_t> notJpeg(100, 0xFF);
  EXPECT_EQ(ReadPhotosphere(notJpeg, p), XmpRead::None);
}

// `jpeg` loaded from a file as the viewers load it, the messages recorded.
struct ViewerLoad {
  ViewerLoad(const std::string& name, const std::vector<std::uint8_t>& jpeg) : file(name) {
    file.Write(jpeg);
    EXPECT_EQ(loader.LoadStillFile(file.str()), 0);
  }
  TempPath file;
  Engine engine{PanorecProfile()};
  StillLoader loader{engine};
  RecordedMessages messages;
};

std::vector<std::uint8_t> Green200x50() { return EncodeJpeg(200, 50, [](int, int) { return 0x00FF00u; }); }

// A 200 × 50 part of an 800 × 400 sphere, 150 rows down (the horizon is row
// 200): on the panorama it is at columns 100..299 of the top 50 rows, and the
// panorama reaches 50 rows below the horizon as well, black there.
TEST(Photosphere, PartialPanoramaIsPlacedAndOpensAtItsInitialView) {
  ViewerLoad load("sphere.jpg", WithXmp(Green200x50(), Packet(kPartial)));
  const Engine& engine = load.engine;
  EXPECT_TRUE(load.messages.all().empty());
  ASSERT_EQ(engine.image.width, 800);
  ASSERT_EQ(engine.image.height, 100);
  const auto at = [&](int x, int yFromTop) {
    return engine.image.pixels[static_cast<std::size_t>(99 - yFromTop) * 800 + x] & 0xFFFFFFu;
  };
  EXPECT_GT((at(150, 10) >> 8) & 0xFF, 200u);
  EXPECT_GT((at(299, 49) >> 8) & 0xFF, 200u);
  for (const auto& [x, y] : {std::pair{99, 10}, std::pair{300, 10}, std::pair{150, 50}, std::pair{0, 99}})
    EXPECT_EQ(at(x, y), 0u) << x << "," << y;
  // Heading 120 with the picture's middle facing 30: 90 degrees right of the middle.
  EXPECT_FLOAT_EQ(engine.view.pan.load(), 90.0f);
  EXPECT_FLOAT_EQ(engine.view.panTarget.load(), 90.0f);
  // Pitch −10 looks down; the view stays inside the panorama.
  EXPECT_GT(engine.view.tilt.load(), 0.0f);
  EXPECT_LE(engine.view.tilt.load(), engine.view.tiltMax.load());
}

TEST(Photosphere, WithoutXmpAJpegIsShownAsAlways) {
  ViewerLoad load("plain.jpg", Green200x50());
  EXPECT_TRUE(load.messages.all().empty());
  EXPECT_EQ(load.engine.image.width, 200);
  EXPECT_EQ(load.engine.image.height, 50);
  EXPECT_FLOAT_EQ(load.engine.view.pan.load(), -90.0f);
}

TEST(Photosphere, BadXmpAndUnknownProjectionsWarnAndShowThePictureAsItIs) {
  struct Case {
    const char* name;
    std::string packet;
    const char* says;
  } cases[] = {
      {"malformed", Packet(kPartial).substr(0, 150), "photosphere data (XMP) is ignored"},
      {"cylindrical", Packet("GPano:ProjectionType='cylindrical' GPano:FullPanoWidthPixels='800'"), "\"cylindrical\""},
      {"lying", Packet("GPano:ProjectionType='equirectangular' GPano:FullPanoWidthPixels='2000000000' "
                       "GPano:FullPanoHeightPixels='1000000000' GPano:CroppedAreaImageWidthPixels='200' "
                       "GPano:CroppedAreaImageHeightPixels='50'"),
       "fit no sphere"},
  };
  for (const Case& c : cases) {
    ViewerLoad load(std::string(c.name) + ".jpg", WithXmp(Green200x50(), c.packet));
    EXPECT_EQ(load.engine.image.width, 200) << c.name;
    EXPECT_EQ(load.engine.image.height, 50) << c.name;
    const std::vector<Message>& said = load.messages.all();
    ASSERT_EQ(said.size(), 1u) << c.name;
    EXPECT_NE(said[0].text.find(c.says), std::string::npos) << said[0].text;
    EXPECT_EQ(said[0].icon, MessageIcon::Warning);
  }
}

}  // namespace
}  // namespace vq
