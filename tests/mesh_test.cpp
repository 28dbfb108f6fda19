#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "MeshCreator.h"

namespace {

struct MeshCase {
    const char* name;
    RESOLUTIONDATA srcRes;
    ROIDATA srcRoi;
    RESOLUTIONDATA dstRes;
    ROIDATA dstRoi;
    float x0, x1, y0, y1;  // clip-space extent
    float s0, s1, t0, t1;  // texture extent
};

const MeshCase kCases[] = {
    {"centre quarter", {200, 100}, {0, 0, 100, 50}, {200, 100}, {50, 25, 100, 50},
     -0.5f, 0.5f, -0.5f, 0.5f, 0.0f, 0.5f, 0.0f, 0.5f},
    {"full frame", {640, 480}, {0, 0, 640, 480}, {640, 480}, {0, 0, 640, 480},
     -1.0f, 1.0f, -1.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f},
    {"outside the output", {100, 100}, {10, 20, 30, 40}, {100, 100}, {80, -20, 40, 40},
     0.6f, 1.4f, -1.4f, -0.6f, 0.1f, 0.4f, 0.2f, 0.6f},
    {"upscale into widened width", {128, 64}, {32, 16, 16, 8}, {320, 240}, {100, 0, 200, 100},
     -0.375f, 0.875f, -1.0f, -1.0f + 200.0f / 240.0f, 0.25f, 0.375f, 0.25f, 0.375f},
};

class MeshCases : public testing::TestWithParam<MeshCase> {};

TEST_P(MeshCases, CornersInStripOrder) {
    const MeshCase& c = GetParam();
    MeshCreator creator;
    std::unique_ptr<MESHDATA> mesh(creator.createRectangleMesh(c.srcRes, c.srcRoi, c.dstRes, c.dstRoi));
    ASSERT_NE(mesh, nullptr);
    const float expectedPositions[16] = {c.x0, c.y0, 0, 1, c.x1, c.y0, 0, 1,
                                         c.x0, c.y1, 0, 1, c.x1, c.y1, 0, 1};
    const float expectedTexcoords[8] = {c.s0, c.t0, c.s1, c.t0, c.s0, c.t1, c.s1, c.t1};
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(mesh->vertices[i], expectedPositions[i], 1e-6f) << c.name << " position " << i;
    }
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(mesh->texcoords[i], expectedTexcoords[i], 1e-6f) << c.name << " texcoord " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Meshes, MeshCases, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<MeshCase>& param) {
                             std::string name = param.param.name;
                             for (char& ch : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return name;
                         });

TEST(Meshes, ZeroSizedSourceGivesNaNFarEdge) {
    MeshCreator creator;
    std::unique_ptr<MESHDATA> wide(creator.createRectangleMesh({100, 100}, {10, 10, 0, 20},
                                                               {100, 100}, {0, 0, 50, 50}));
    EXPECT_TRUE(std::isnan(wide->vertices[4]));   // X1
    EXPECT_FALSE(std::isnan(wide->vertices[5]));  // Y0
    std::unique_ptr<MESHDATA> tall(creator.createRectangleMesh({100, 100}, {10, 10, 20, 0},
                                                               {100, 100}, {0, 0, 50, 50}));
    EXPECT_TRUE(std::isnan(tall->vertices[9]));   // Y1
    EXPECT_FALSE(std::isnan(tall->vertices[4]));  // X1
}

}  // namespace
