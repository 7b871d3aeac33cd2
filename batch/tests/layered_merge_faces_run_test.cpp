// Kestrix8n -S on layered boxes whose two surfaces meet over a region (a
// layer merged there, or two surfaces that coincide and pinch the layer
// out): a surface plot and a surface integral of either surface cover the
// whole surface, by surface and by region, also over an imported mesh,
// and a condition given on the surface under a merged bottom layer holds
// the material's bottom.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/bfile.h"
#include "base/rt_exception.h"
#include "batch/tests/layered_mesh_checks.h"
#include "batch/tests/printed_numbers.h"
#include "batch/tests/program_run_support.h"
#include "batch/tests/transfer_mesh_support.h"
#include "drawing/draw_list.h"
#include "plots/graphics_index.h"

namespace {

namespace fs = std::filesystem;
using program_run::internal_error;
using program_run::read_file;

// The texts printed in the footer list of every plot record of the file,
// one vector per record in file order.
std::vector<std::vector<std::string>> footer_texts(const fs::path& pg8) {
  const std::string bytes = read_file(pg8);
  BFile in;
  if (!in.open(1048576, pg8.c_str())) throw std::runtime_error("cannot open the graphics file");
  GraphicsIndex index;
  index.build(in, GraphicsIndex::extension_version(".pg8"), 8);
  std::vector<std::vector<std::string>> out;
  for (int g = 1; g <= index.group_count(); ++g)
    for (const GraphicsRecord& r : index.group(g).records) {
      size_t i = static_cast<size_t>(r.lists_at);
      auto word = [&] {
        if (i + 4 > bytes.size()) throw std::runtime_error("a list past the end of the file");
        uint32_t w;
        std::memcpy(&w, bytes.data() + i, 4);
        i += 4;
        return w;
      };
      std::vector<std::string> texts;
      // Data, labels, header, footer: the footer is the fourth.
      for (int list = 0; list < 4; ++list) {
        if (word() != 0x0001002Au) throw std::runtime_error("no list start");
        word();  // id
        for (uint32_t d = word(); d != 0; d = word()) {
          uint32_t n = d >> 16;
          if (n == 0xFFFF) n = word();
          std::string s;
          bool ended = false;
          for (uint32_t k = 0; k < n; ++k) {
            const uint32_t w = word();
            for (int b = 0; b < 4 && !ended; ++b) {
              const char c = static_cast<char>((w >> (8 * b)) & 0xFF);
              if (c == 0) ended = true; else s += c;
            }
          }
          if (list == 3 && (d & 0xFFFF) == DLprint) texts.push_back(s);
        }
      }
      out.push_back(texts);
    }
  return out;
}

using printed_numbers::number_after;

// The value of each REPORT line "name= value" of the summary export.
double reported(const std::string& page, const std::string& name) {
  const size_t at = page.find(" " + name + "=");
  if (at == std::string::npos) return std::nan("");
  return std::strtod(page.c_str() + at + name.size() + 2, nullptr);
}

class LayeredMergeFacesRun : public program_run::ProgramRunTest {
 protected:
  LayeredMergeFacesRun() : ProgramRunTest("kestrix8n_merge_faces") {}
};

// u = z is held on the bottom and the top: every surface integral of u is
// the surface's height times the area covered.
std::string box(const std::string& lower, const std::string& upper, const std::string& merge) {
  return "TITLE 'meeting surfaces'\nCOORDINATES CARTESIAN3\nSELECT NGRID = 5\nVARIABLES u\n"
         "EQUATIONS div(grad(u)) = 0\nEXTRUSION\n"
         "  SURFACE 'bottom' z = 0\n    LAYER 'low'\n  SURFACE 'lower' z = " + lower + "\n"
         "    LAYER 'mid'\n  SURFACE 'upper' z = " + upper + "\n    LAYER 'high'\n  SURFACE 'top' z = 1\n"
         "BOUNDARIES\n  SURFACE 'bottom' VALUE(u) = 0\n  SURFACE 'top' VALUE(u) = 1\n"
         "  REGION 'plate' " + merge + " START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
         "PLOTS\n"
         "  CONTOUR(1) ON SURFACE 'lower'\n  CONTOUR(1) ON SURFACE 'upper'\n"
         "  CONTOUR(1) ON SURFACE 'lower' ON REGION 'plate'\n"
         "  CONTOUR(1) ON SURFACE 'upper' ON REGION 'plate'\n"
         "  SUMMARY EXPORT FILE 'page.txt'\n"
         "    REPORT(SINTEGRAL(1, 'lower')) REPORT(SINTEGRAL(1, 'upper'))\n"
         "    REPORT(SINTEGRAL(u, 'lower', 'plate')) REPORT(SINTEGRAL(u, 'upper', 'plate'))\n"
         "END\n";
}

// The shared sides carry one face; both surfaces' plots and integrals
// used to find only the surface whose record that face was (the other
// covered 0 of 1), and after a mesh import a pinched layer's neither.
TEST_F(LayeredMergeFacesRun, BothSurfacesOfAMeetingCoverTheirArea) {
  const struct {
    const char* name;
    std::string text;
    double height;
  } cases[] = {
      {"merged", box("0.4", "0.6", "LAYER 'mid' MERGE"), 0.4},
      {"pinched", box("0.5", "0.5", ""), 0.5},
  };
  for (const auto& c : cases) {
    // The second run imports the first one's mesh: the faces meet again.
    for (const char* run : {"meshed", "imported"}) {
      SCOPED_TRACE(std::string(c.name) + " " + run);
      const program_run::Result r = run_to_end(c.name, c.text);
      EXPECT_EQ(internal_error(r.output), "") << r.output;
      EXPECT_EQ(output_file(c.name, std::string(c.name) + "_log.txt").find("Mesh Import Complete") != std::string::npos,
                std::string(run) == "imported");
      const std::vector<std::vector<std::string>> footers =
          footer_texts(work_ / (std::string(c.name) + "_output") / (std::string(c.name) + ".pg8"));
      ASSERT_EQ(footers.size(), 5u) << "four plots and the summary";
      for (size_t p = 0; p < 4; ++p)
        EXPECT_NEAR(number_after(footers[p], "Surf_Integral="), 1, 1e-6) << "plot " << p + 1;
      const std::string page = output_file(c.name, "page.txt");
      EXPECT_NEAR(reported(page, "SINTEGRAL(1, 'lower')"), 1, 1e-6) << page;
      EXPECT_NEAR(reported(page, "SINTEGRAL(1, 'upper')"), 1, 1e-6) << page;
      EXPECT_NEAR(reported(page, "SINTEGRAL(u, 'lower', 'plate')"), c.height, 1e-6) << page;
      EXPECT_NEAR(reported(page, "SINTEGRAL(u, 'upper', 'plate')"), c.height, 1e-6) << page;
    }
  }
}

// Under a merged bottom layer the material's bottom lies on surfaces 1
// and 2 at once: a condition given on surface 1 holds it (it used to be
// dropped, leaving the bottom free).
TEST_F(LayeredMergeFacesRun, ConditionOnTheSurfaceUnderAMergedBottomLayerHolds) {
  const std::string exact = "x + 2*y + 3*z";
  const std::string text =
      "TITLE 'merged bottom'\nCOORDINATES CARTESIAN3\nSELECT NGRID = 4\nVARIABLES u\n"
      "EQUATIONS div(grad(u)) = 0\nEXTRUSION\n  SURFACE 'bottom' z = 0\n  LAYER 'low'\n"
      "  SURFACE 'mid' z = 0.3\n  LAYER 'high'\n  SURFACE 'top' z = 1\nBOUNDARIES\n"
      "  SURFACE 1 VALUE(u) = " + exact + "\n  SURFACE 3 VALUE(u) = " + exact + "\n"
      "  REGION 1 LAYER 'low' MERGE START(0,0) VALUE(u) = " + exact +
      " LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
      "PLOTS\n  TABLE(u) POINTS = (5,5,5) FILE = 'u.tbl' FORMAT \"#x #y #z #1\"\nEND\n";
  const program_run::Result r = run_to_end("bottom", text);
  EXPECT_EQ(internal_error(r.output), "") << r.output;
  ASSERT_TRUE(layered_checks::sound_mesh(output_file("bottom", "bottom_initialmesh.xfr"), 1).has_value());
  const auto rows = program_run::table_rows(output_file("bottom", "u.tbl"), 4);
  ASSERT_EQ(rows.size(), 125u);
  for (const auto& p : rows)
    EXPECT_NEAR(p[3], p[0] + 2 * p[1] + 3 * p[2], 1e-9) << "at (" << p[0] << ", " << p[1] << ", " << p[2] << ")";
}

}  // namespace
