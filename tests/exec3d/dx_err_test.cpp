// The result texts and the fatal report: three lines in the debug output and
// in drive C's "dx_err.txt", and exit code 1, in a child process.
#include "dx_err.h"
#include "exec3d_fixture.h"

namespace exec3dtest {
namespace {

using DxErrorTest = Exec3dTest;

// Texts are compared character for character, so the tabs inside them and the missing full stops
// count. 0x8876017C is MAKE_DDHRESULT(380) and shares its text with 0x8007000E. The last four
// rows, among them S_OK, have no text of their own and get the general one.
TEST(DirectXErrorText, GivesTheTextsAsTheReportHasAlwaysShownThem) {
  const struct {
    HRESULT code;
    const char* text;
  } rows[] = {
      {HRESULT(0x80004001), "Action not supported."},
      {HRESULT(0x80004005), "Generic failure."},
      {HRESULT(0x8007000E), "DirectDraw does not have enough memory to perform the operation."},
      {HRESULT(0x80070057), "One or more of the parameters passed to the callback function are incorrect."},
      {MAKE_DDHRESULT(5), "This object is already initialized"},
      {MAKE_DDHRESULT(150), "Rectangle provided was invalid."},
      {MAKE_DDHRESULT(330),
       "Operation could not be carried out because there is no texture mapping hardware present or available."},
      {HRESULT(0x8876017C), "DirectDraw does not have enough memory to perform the operation."},
      {MAKE_DDHRESULT(450),
       "Access to this surface is being refused because the surface is gone. The DIRECTDRAWSURFACE object "
       "representing this surface should have Restore called on it."},
      {MAKE_DDHRESULT(577), "\treturned when GetOverlayPosition is called on a hidden overlay"},
      {MAKE_DDHRESULT(620), "A DC has already been \treturned for this surface. Only one DC can be retrieved per surface."},
      {MAKE_DDHRESULT(700), "D3DERR_BADMAJORVERSION"},
      {MAKE_DDHRESULT(716), "D3DERR_EXECUTE_FAILED"},
      {MAKE_DDHRESULT(734), "D3DERR_SETVIEWPORTDATA_FAILED"},
      {MAKE_DDHRESULT(763), "D3DERR_SCENE_END_FAILED"},
      {MAKE_DDHRESULT(1), "Direct X Error."},
      {MAKE_DDHRESULT(764), "Direct X Error."},
      {E_NOINTERFACE, "Direct X Error."},
      {S_OK, "Direct X Error."},
  };
  for (const auto& row : rows) EXPECT_STREQ(d3d::DirectXErrorText(row.code), row.text) << std::hex << row.code;
  // These three texts are checked by their leading tab alone.
  for (int n : {578, 579, 580}) EXPECT_EQ(d3d::DirectXErrorText(MAKE_DDHRESULT(n))[0], '\t') << n;
}

// Every one of the 134 codes has its own row, each a single line.
TEST(DirectXErrorText, KnowsAllOneHundredAndThirtyFourCodes) {
  // The five codes outside the DirectDraw range, written out in full because MAKE_DDHRESULT can't
  // form them. The 95 DirectDraw codes are added to them below.
  std::vector<HRESULT> codes = {HRESULT(0x80004001), HRESULT(0x80004005), HRESULT(0x800401F0), HRESULT(0x8007000E),
                                HRESULT(0x80070057)};
  for (int n : {5,   10,  20,  40,  55,  90,  95,  100, 110, 120, 130, 145, 150, 160, 170, 180, 205, 210, 212,
                215, 220, 222, 225, 230, 240, 250, 255, 260, 280, 290, 310, 316, 317, 320, 330, 335, 340, 350,
                360, 380, 382, 384, 387, 400, 410, 420, 430, 435, 440, 450, 460, 470, 480, 490, 510, 520, 537,
                540, 560, 561, 562, 563, 564, 565, 566, 567, 568, 569, 570, 571, 572, 573, 574, 575, 576, 577,
                578, 579, 580, 581, 582, 583, 584, 585, 586, 587, 588, 589, 590, 591, 592, 620, 640, 660, 680})
    codes.push_back(MAKE_DDHRESULT(n));
  // For these 34 codes the text is the name of the constant itself, so the table holds the part
  // after "D3DERR_" and the check at the end puts the prefix back.
  const std::vector<std::pair<int, const char*>> direct3d = {
      {700, "BADMAJORVERSION"},       {701, "BADMINORVERSION"},       {710, "EXECUTE_CREATE_FAILED"},
      {711, "EXECUTE_DESTROY_FAILED"}, {712, "EXECUTE_LOCK_FAILED"},   {713, "EXECUTE_UNLOCK_FAILED"},
      {714, "EXECUTE_LOCKED"},        {715, "EXECUTE_NOT_LOCKED"},    {716, "EXECUTE_FAILED"},
      {717, "EXECUTE_CLIPPED_FAILED"}, {720, "TEXTURE_NO_SUPPORT"},   {721, "TEXTURE_CREATE_FAILED"},
      {722, "TEXTURE_DESTROY_FAILED"}, {723, "TEXTURE_LOCK_FAILED"},  {724, "TEXTURE_UNLOCK_FAILED"},
      {725, "TEXTURE_LOAD_FAILED"},   {726, "TEXTURE_SWAP_FAILED"},   {727, "TEXTURE_LOCKED"},
      {728, "TEXTURE_NOT_LOCKED"},    {729, "TEXTURE_GETSURF_FAILED"}, {730, "MATRIX_CREATE_FAILED"},
      {731, "MATRIX_DESTROY_FAILED"}, {732, "MATRIX_SETDATA_FAILED"}, {733, "MATRIX_GETDATA_FAILED"},
      {734, "SETVIEWPORTDATA_FAILED"}, {740, "MATERIAL_CREATE_FAILED"}, {741, "MATERIAL_DESTROY_FAILED"},
      {742, "MATERIAL_SETDATA_FAILED"}, {743, "MATERIAL_GETDATA_FAILED"}, {750, "LIGHT_SET_FAILED"},
      {760, "SCENE_IN_SCENE"},        {761, "SCENE_NOT_IN_SCENE"},    {762, "SCENE_BEGIN_FAILED"},
      {763, "SCENE_END_FAILED"}};
  // 5 + 95 + 34 makes 134. An entry dropped from a list would otherwise go unnoticed, as the loops
  // below would just check fewer codes.
  ASSERT_EQ(codes.size() + direct3d.size(), 134u);
  for (HRESULT code : codes) {
    const std::string text = d3d::DirectXErrorText(code);
    // The general text is what an unknown code gets, so meeting it here means that the code has no
    // row.
    EXPECT_NE(text, "Direct X Error.") << std::hex << code;
    // The report gives the text one line of its own, and a line end inside it would turn three
    // lines into four. Tabs are allowed.
    EXPECT_EQ(text.find('\n'), std::string::npos) << std::hex << code;
  }
  // The right side is a std::string, so the characters are compared and not two pointers.
  for (auto [n, name] : direct3d) EXPECT_EQ(d3d::DirectXErrorText(MAKE_DDHRESULT(n)), std::string("D3DERR_") + name);
}

// Unit and line are simply the arguments the tests pass in. The same text is expected in both
// places, so a change to the report's layout has to reach the debug output and the file alike.
constexpr const char* kOutOfMemoryReport =
    "Fatal Direct X Error!\nFile 'RENDER\\d3d\\src\\d3d_texture', line 367\n"
    "DirectDraw does not have enough memory to perform the operation.\n";

TEST_F(DxErrorTest, TheReportGoesToTheDebugOutputAndDriveCThenTheProcessEnds) {
  // The call never returns, so it runs in a child process. ExpectFatal gives back the child's
  // debug output, while the file is read afterwards from the drive C folder.
  const std::string debug =
      ExpectFatal([] { d3d::FatalDirectXError(HRESULT(0x8876017C), "RENDER\\d3d\\src\\d3d_texture", 367); });
  EXPECT_EQ(debug, kOutOfMemoryReport);
  EXPECT_EQ(ReportFile(), kOutOfMemoryReport);
}

// The second report is shorter than the first, and the whole file is compared. Appending, or
// overwriting without cutting the file off, would leave some of the first report behind and fail
// here.
TEST_F(DxErrorTest, ASecondReportReplacesTheFirst) {
  ExpectFatal([] { d3d::FatalDirectXError(HRESULT(0x8876017C), "RENDER\\d3d\\src\\d3d_texture", 367); });
  ExpectFatal([] { d3d::FatalDirectXError(MAKE_DDHRESULT(1), "x", 2); });
  EXPECT_EQ(ReportFile(), "Fatal Direct X Error!\nFile 'x', line 2\nDirect X Error.\n");
}

// The checked build stops on this broken precondition instead (see the library test).
#if !defined(RENDER_CHECKED)
TEST_F(DxErrorTest, WithoutAWritableDriveCTheReportStillEndsTheProcess) {
  // Drive C is mapped to a plain file, so dx_err.txt can't be created beneath it. The debug output
  // must still hold the full report, and the process must still end.
  const std::string blocked = DriveC() + "-is-a-file";
  std::ofstream(blocked) << "not a folder";
  velmor::testing::SetDriveMap({}, blocked);
  const std::string debug = ExpectFatal([] { d3d::FatalDirectXError(E_FAIL, "y", 9); });
  EXPECT_EQ(debug, "Fatal Direct X Error!\nFile 'y', line 9\nGeneric failure.\n");
}
#endif

}  // namespace
}  // namespace exec3dtest
