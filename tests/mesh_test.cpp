/*
 * Checks the geometry MeshCreator builds for drawing one rectangle of a source image into one
 * rectangle of an output. Upright meshes are compared with hand-computed clip-space and texture
 * extents. Those upright meshes then serve as the yardstick for the turned ones, which must share
 * their positions and, at whole turns, their bytes. Bad input is expected to surface as NaN in the
 * mesh, not as a null pointer. The tests share only constants, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "MeshCreator.h"

namespace {

// Each extent holds two edges per axis, and the test expands them into four corners. Index 0 is
// the edge at the rectangle's x or y, index 1 the one a width or height further on.
struct MeshCase {
    const char* name;
    RESOLUTIONDATA srcRes;
    ROIDATA srcRoi;
    RESOLUTIONDATA dstRes;
    ROIDATA dstRoi;
    float x0, x1, y0, y1;  // clip-space extent
    float s0, s1, t0, t1;  // texture extent
};

// Positions are 2 * pixel / size - 1 and texture coordinates pixel / size. In the last case x runs
// from 100 to 300 of 320, giving -0.375 and 0.875, and s from 32 to 48 of 128, giving 0.25 and
// 0.375. Y is not flipped: output row 0 lies at -1. Extents beyond -1 to 1 are expected unclamped.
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
    // The mesh comes back as a raw pointer that the caller owns, hence the unique_ptr.
    std::unique_ptr<MESHDATA> mesh(creator.createRectangleMesh(c.srcRes, c.srcRoi, c.dstRes, c.dstRoi));
    ASSERT_NE(mesh, nullptr);
    // Four floats per corner (x, y, 0, 1), with x changing fastest, as a triangle strip needs.
    // Swapping two corners would fold the strip.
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
                             // gtest accepts only letters, digits and underscores in these names,
                             // so "full frame" becomes "full_frame". Names must stay unique after
                             // the replacement.
                             std::string name = param.param.name;
                             for (char& ch : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return name;
                         });

// Corner i starts at vertices[4 * i], so 4 and 5 are the second corner's x and y, and 9 is the
// third corner's y. A zero size may spoil only its own axis.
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

// Turned meshes: the destination is createRectangleMesh's for every angle;
// the texture coordinates are the turned corners, exactly so at quarter turns.
struct TurnedCase {
    const char* name;
    float angle;
    // Source pixels of the corners in strip order (top-left, top-right,
    // bottom-left, bottom-right of the upright rectangle, turned).
    double corners[4][2];
};

// The rectangle (40, 20, 60, 30) of a 200 x 100 image, centre (70, 35).
constexpr RESOLUTIONDATA kSrcRes{200, 100};
constexpr ROIDATA kSrcRoi{40, 20, 60, 30};
constexpr RESOLUTIONDATA kDstRes{96, 64};
constexpr ROIDATA kDstRoi{8, 4, 60, 30};

const TurnedCase kTurnedCases[] = {
    // Counter-clockwise as shown, rows downwards: the top-left corner goes
    // down and left.
    {"quarter turn", 90, {{55, 65}, {55, 5}, {85, 65}, {85, 5}}},
    {"quarter turn back", -90, {{85, 5}, {85, 65}, {55, 5}, {55, 65}}},
    {"half turn", 180, {{100, 50}, {40, 50}, {100, 20}, {40, 20}}},
    {"three quarters as minus one", 270, {{85, 5}, {85, 65}, {55, 5}, {55, 65}}},
    {"quarter turn plus two turns", 810, {{55, 65}, {55, 5}, {85, 65}, {85, 5}}},
};

TEST(TurnedMeshes, QuarterTurnsAreExactAndPositionsStayUpright) {
    MeshCreator creator;
    std::unique_ptr<MESHDATA> upright(creator.createRectangleMesh(kSrcRes, kSrcRoi, kDstRes, kDstRoi));
    for (const TurnedCase& c : kTurnedCases) {
        std::unique_ptr<MESHDATA> mesh(
            creator.createTurnedRectangleMesh(kSrcRes, kSrcRoi, c.angle, kDstRes, kDstRoi));
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(std::memcmp(mesh->vertices, upright->vertices, sizeof(mesh->vertices)), 0) << c.name;
        for (int i = 0; i < 4; ++i) {
            // Exact equality works because the expected value is divided in double and rounded to
            // float once, as in 55 / 200.
            EXPECT_EQ(mesh->texcoords[2 * i], static_cast<float>(c.corners[i][0] / kSrcRes.width))
                << c.name << " corner " << i << " s";
            EXPECT_EQ(mesh->texcoords[2 * i + 1], static_cast<float>(c.corners[i][1] / kSrcRes.height))
                << c.name << " corner " << i << " t";
        }
    }
}

TEST(TurnedMeshes, OtherAnglesTurnAboutTheCentre) {
    MeshCreator creator;
    for (float angle : {12.5f, 45.0f, -30.0f, 3600.0f + 12.5f}) {
        std::unique_ptr<MESHDATA> mesh(
            creator.createTurnedRectangleMesh(kSrcRes, kSrcRoi, angle, kDstRes, kDstRoi));
        // Reduced in double first, so 3612.5 degrees must match 12.5.
        const double radians = std::fmod(angle, 360.0) * M_PI / 180.0;
        const double c = std::cos(radians), s = std::sin(radians);
        const double corners[4][2] = {{-30, -15}, {30, -15}, {-30, 15}, {30, 15}};
        for (int i = 0; i < 4; ++i) {
            const double u = corners[i][0], v = corners[i][1];
            // The turn is made in source pixels, before dividing by 200 and 100. On an image that
            // is not square, turning normalised coordinates would skew the rectangle. At 45
            // degrees the first corner, (-30, -15) from the centre, lands near (38.18, 45.61), so
            // s is about 0.191 and t about 0.456.
            EXPECT_NEAR(mesh->texcoords[2 * i], (70 + u * c + v * s) / 200, 1e-7) << angle << " corner " << i;
            EXPECT_NEAR(mesh->texcoords[2 * i + 1], (35 + v * c - u * s) / 100, 1e-7) << angle << " corner " << i;
        }
    }
}

TEST(TurnedMeshes, WholeTurnsAreTheUprightMeshBitForBit) {
    MeshCreator creator;
    // A zero-wide source too: its NaN far edge stays.
    for (ROIDATA src : {kSrcRoi, ROIDATA{10.3f, 7.7f, 33.1f, 21.9f}, ROIDATA{10, 10, 0, 20}}) {
        std::unique_ptr<MESHDATA> upright(creator.createRectangleMesh(kSrcRes, src, kDstRes, kDstRoi));
        for (float angle : {0.0f, -0.0f, 360.0f, -720.0f}) {
            std::unique_ptr<MESHDATA> mesh(
                creator.createTurnedRectangleMesh(kSrcRes, src, angle, kDstRes, kDstRoi));
            // Comparing bytes lets the NaN edge match itself, which a float comparison never
            // would, and also tells -0.0 from 0.0.
            EXPECT_EQ(std::memcmp(mesh.get(), upright.get(), sizeof(MESHDATA)), 0)
                << "angle " << angle << ", source width " << src.width;
        }
    }
}

TEST(TurnedMeshes, AnAngleThatIsNotFiniteDrawsNothing) {
    MeshCreator creator;
    for (float angle : {NAN, INFINITY, -INFINITY}) {
        std::unique_ptr<MESHDATA> mesh(
            creator.createTurnedRectangleMesh(kSrcRes, kSrcRoi, angle, kDstRes, kDstRoi));
        // Positions must be NaN too, although a finite angle leaves them alone: with NaN corners
        // no triangle covers a pixel.
        for (float value : mesh->vertices) EXPECT_TRUE(std::isnan(value)) << angle;
        for (float value : mesh->texcoords) EXPECT_TRUE(std::isnan(value)) << angle;
    }
}

}  // namespace
