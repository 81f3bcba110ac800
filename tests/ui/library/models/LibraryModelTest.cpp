// SPDX-License-Identifier: GPL-3.0-or-later
// The library model on real folders: what a load lists and which picture each
// item gets, the totals, sorting, and what deleting may and may not touch.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "core/AppFolders.h"
#include "platform/avfoundation/AssetWriter.h"
#include "platform/log/Log.h"
#include "tests/ui/library/LibraryFixture.h"
#include "ui/library/models/LibraryListModel.h"

namespace velorin::ui::testing {
namespace {

namespace fs = std::filesystem;
using Model = LibaryViewModel;

// Adds no members to LibraryFixture, so the name serves to group these tests. GoogleTest builds a
// new fixture object for each test, and a test here can delete or redirect the library's folders
// without putting them back.
class LibraryModelTest : public LibraryFixture {};

// Reads the middle pixel of a picture file. A file that is absent or cannot be decoded gives an
// invalid QColor, whose red, green and blue are all 0, so both reddish and bluish turn it down and
// a missing thumbnail fails the colour checks.
QColor centreOf(const std::string& path) {
    const QImage picture(QString::fromStdString(path));
    return picture.isNull() ? QColor() : picture.pixelColor(picture.width() / 2, picture.height() / 2);
}

// Compares with wide margins instead of exact values, because lossy video coding and the
// conversion to and from YUV shift the colours: pure red may come back as something like (253, 0,
// 0).
bool reddish(const QColor& c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; }
bool bluish(const QColor& c) { return c.blue() > 200 && c.red() < 60 && c.green() < 60; }

TEST_F(LibraryModelTest, AMissingSnapshotFolderListsOnlyRecordings) {
    makeFile(recordDir + "/a.txt");
    fs::remove_all(snapshotDir);
    Model model;
    ASSERT_TRUE(loadAndWait(model, MediaType::all));
    EXPECT_EQ(listed(model), std::vector<std::string>{"Videos/a.txt"});
    EXPECT_EQ(model.fileCount(), 1);
    // The same model loads again. The record folder still holds a.txt, so an empty result shows
    // both that a photo load leaves recordings out and that the count of 1 from the load before
    // does not linger.
    ASSERT_TRUE(loadAndWait(model, MediaType::photo));
    EXPECT_TRUE(model.mediaItems().empty());
    EXPECT_EQ(model.fileCount(), 0);
    EXPECT_EQ(model.fileSizeStr(), "0 bytes");
}

TEST_F(LibraryModelTest, EntriesAndTheirPictures) {
    makeMovie(recordDir + "/clip.mp4", "red");
    makeMovie(recordDir + "/LOUD.MP4", "red");
    makeMovie(snapshotDir + "/snap.mov", "blue");
    makeFile(recordDir + "/notes.txt");
    makeFile(recordDir + "/.DS_Store");
    makeFile(recordDir + "/.hidden");
    fs::create_directories(recordDir + "/sub");
    makePicture(snapshotDir + "/shot.png", Qt::green);
    fs::create_directories(snapshotDir + "/thumbnail");  // only the record folder's is skipped

    log::Capture log;
    Model model;
    ASSERT_TRUE(loadAndWait(model, MediaType::all));
    auto paths = listed(model);
    // Recordings first, then snapshots; each folder in the file system's order.
    const auto firstSnapshot = std::find_if(paths.begin(), paths.end(), [](const auto& p) { return p.rfind("Pictures/", 0) == 0; });
    // From the first snapshot onward no recording may follow. This has to be checked before the
    // sort below, which destroys the listing order. With no snapshot at all the range is empty and
    // the check passes, but the comparison after the sort would then fail.
    EXPECT_TRUE(std::all_of(firstSnapshot, paths.end(), [](const auto& p) { return p.rfind("Pictures/", 0) == 0; }));
    std::sort(paths.begin(), paths.end());
    // Eight of the entries made above remain. Names starting with a dot are listed in general,
    // while .DS_Store is left out, and so is the record folder's own thumbnail folder, which this
    // load fills. Upper case sorts before lower case, hence LOUD.MP4 ahead of clip.mp4.
    EXPECT_EQ(paths, (std::vector<std::string>{"Pictures/shot.png", "Pictures/snap.mov", "Pictures/thumbnail",
                                               "Videos/.hidden", "Videos/LOUD.MP4", "Videos/clip.mp4",
                                               "Videos/notes.txt", "Videos/sub"}));
    const std::string thumbnails = recordDir + "/thumbnail/";
    struct Expected {
        std::string path, thumbnail;
    };
    // A movie points to a PNG named after it, with the extension replaced. Anything else, folders
    // included, names itself as its thumbnail, so an item's two paths can be equal; deletion has
    // to cope with that.
    for (const Expected& e : std::vector<Expected>{
             {recordDir + "/clip.mp4", thumbnails + "clip.png"},
             {recordDir + "/LOUD.MP4", recordDir + "/LOUD.MP4"},  // only lower-case extensions are movies
             {snapshotDir + "/snap.mov", thumbnails + "snap.png"},  // in the record folder's thumbnails
             {recordDir + "/notes.txt", recordDir + "/notes.txt"},
             {recordDir + "/sub", recordDir + "/sub"},
             {snapshotDir + "/shot.png", snapshotDir + "/shot.png"},
         }) {
        SCOPED_TRACE(e.path);
        const auto item = find(model, e.path);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->thumbnailUrl, e.thumbnail);
    }
    // The two movies differ in colour so that a PNG made from the wrong one would be noticed,
    // which the paths alone cannot show.
    EXPECT_TRUE(reddish(centreOf(thumbnails + "clip.png")));
    EXPECT_TRUE(bluish(centreOf(thumbnails + "snap.png")));
    EXPECT_EQ(log.countContaining("*** Error generating thumbnail"), 0u);
    EXPECT_EQ(model.fileCount(), 8);
}

// What a recording or a snapshot leaves under its hidden name while it is
// written, or when it died or its removal failed, is no file of the library:
// no tile, not counted, no picture made for it.
TEST_F(LibraryModelTest, TheHiddenFilesOfUnfinishedMoviesAndSnapshotsAreNotListed) {
    makeMovie(recordDir + "/clip.mp4", "red");
    makeFile(recordDir + "/.velorin-emptyleft0.part");
    // A complete, playable movie under a hidden name. An empty file could yield no picture in any
    // case, so this one is needed to show that the name alone keeps the thumbnail from being made.
    fs::copy_file(recordDir + "/clip.mp4", recordDir + "/.velorin-playsleft0.part");
    makeFile(snapshotDir + "/.velorin-elsewhere.part");
    // Near miss: it has the same prefix as the files above but ends in .partial, not .part, so it
    // must stay listed. The filter may not hide a user's file that merely looks similar.
    makeFile(recordDir + "/.velorin-notours.partial");
    // Snapshot leftovers are a dot, a time, a picture extension and six more characters. The colon
    // and the hyphen form of the time, and both png and jpeg, have to be recognised. The third
    // name below ends in seven characters, notours, and therefore counts as an ordinary file.
    makeFile(snapshotDir + "/.14:03:27.518.png.Ab12xZ");
    makeFile(snapshotDir + "/.14-03-27.518.jpeg.000000");
    makeFile(snapshotDir + "/.14:03:27.518.png.notours");
    Model model;
    ASSERT_TRUE(loadAndWait(model, MediaType::all));
    auto paths = listed(model);
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{"Pictures/.14:03:27.518.png.notours", "Videos/.velorin-notours.partial",
                                               "Videos/clip.mp4"}));
    EXPECT_EQ(model.fileCount(), 3);
    EXPECT_FALSE(fs::exists(recordDir + "/thumbnail/.velorin-playsleft0.png"));
    EXPECT_TRUE(fs::exists(recordDir + "/.velorin-playsleft0.part")) << "a load removes nothing";
}

// Replacing the extension maps take.mp4 and take.mov to the same take.png, so the picture made
// second overwrites the first and both items show it.
TEST_F(LibraryModelTest, AMovieAndAQuickTimeMovieOfOneNameShareThePictureOfTheLaterOne) {
    makeMovie(recordDir + "/take.mp4", "red");
    makeMovie(recordDir + "/take.mov", "blue");
    Model model;
    ASSERT_TRUE(loadAndWait(model, MediaType::video));
    ASSERT_EQ(model.mediaItems().size(), 2u);
    const std::string png = recordDir + "/thumbnail/take.png";
    for (const auto& item : model.mediaItems()) EXPECT_EQ(item->thumbnailUrl, png);
    // Which movie comes last depends on the file system's order, so the expected colour is taken
    // from the list instead of being fixed.
    const bool blueLast = model.mediaItems().back()->url == recordDir + "/take.mov";
    const QColor colour = centreOf(png);
    EXPECT_TRUE(blueLast ? bluish(colour) : reddish(colour)) << colour.name().toStdString();
}

TEST_F(LibraryModelTest, OneFolderForBothListsEveryFileTwiceAndNeverItsThumbnails) {
    // The trailing slash makes the two settings differ as text while they name one folder. Paths
    // are built as folder, slash, name, so the second listing yields Videos//a.txt, and a plain
    // string comparison would not see that it is the same file.
    SettingManager::shareSettingManager().setSnapshotDir(recordDir + "/");
    makeMovie(recordDir + "/clip.mp4", "red");
    makeFile(recordDir + "/a.txt");
    Model model;
    ASSERT_TRUE(loadAndWait(model, MediaType::all));
    auto paths = listed(model);
    std::sort(paths.begin(), paths.end());
    // Each file appears once per spelling. The thumbnail folder is missing under both, so the
    // check that skips it has to recognise the record folder in its second spelling too.
    EXPECT_EQ(paths, (std::vector<std::string>{"Videos//a.txt", "Videos//clip.mp4", "Videos/a.txt", "Videos/clip.mp4"}));
    EXPECT_TRUE(exists(recordDir + "/thumbnail/clip.png"));
}

TEST_F(LibraryModelTest, ARotatedMovieGivesAnUprightPicture) {
    // Left half red, right half blue; the matrix asks for a quarter turn
    // counter-clockwise, so red ends at the bottom.
    const std::string movie = recordDir + "/portrait.mp4";
    ASSERT_TRUE(test::runFfmpeg({"-f", "lavfi", "-i", "color=c=red:s=160x180:d=0.2", "-f", "lavfi", "-i",
                                 "color=c=blue:s=160x180:d=0.2", "-filter_complex", "hstack", "-c:v", "libx264",
                                 "-pix_fmt", "yuv420p", recordDir + "/plain.mp4"}));
    // Stream copy leaves the coded 320 x 180 pictures untouched and changes just the rotation
    // stored with the track. The thumbnail can come out upright only if the load applies that
    // rotation itself.
    ASSERT_TRUE(test::runFfmpeg({"-i", recordDir + "/plain.mp4", "-c", "copy", "-metadata:s:v:0", "rotate=90", movie}));
    fs::remove(recordDir + "/plain.mp4");
    Model model;
    ASSERT_TRUE(loadAndWait(model, MediaType::video));
    ASSERT_EQ(model.mediaItems().size(), 1u);
    const QImage picture(QString::fromStdString(*model.mediaItems()[0]->thumbnailUrl));
    // A quarter turn swaps the sides, 320 x 180 becoming 180 x 320. The samples at y 40 and y 280
    // lie well inside the upper and lower halves, away from the blurred edge at 160.
    ASSERT_EQ(picture.size(), QSize(180, 320));
    EXPECT_TRUE(bluish(picture.pixelColor(90, 40)));
    EXPECT_TRUE(reddish(picture.pixelColor(90, 280)));
}

TEST_F(LibraryModelTest, TotalsUseOneUnitChosenByTheSize) {
    struct Case {
        std::uint64_t size;
        const char* text;
    };
    // The unit changes just above a power of 1024, but the number is divided by powers of 1000. So
    // 1048576 is not yet MB and reads 1048576 / 1000 = 1049 KB, while one byte more reads 1048577
    // / 1000000 = 1.0 MB. KB shows no decimals, MB one and GB two.
    for (const Case& c : {Case{1024, "1024 bytes"}, Case{1025, "1 KB"}, Case{1048576, "1049 KB"},
                          Case{1048577, "1.0 MB"}, Case{1073741824, "1073.7 MB"}, Case{1073741825, "1.07 GB"}}) {
        SCOPED_TRACE(c.size);
        // Starts each size from an empty folder, so that neither the previous big.bin nor anything
        // else adds to the total.
        fs::remove_all(recordDir);
        fs::create_directories(recordDir);
        makeSparse(recordDir + "/big.bin", c.size);
        Model model;
        ASSERT_TRUE(loadAndWait(model, MediaType::video));
        EXPECT_EQ(model.totalFileSize(), c.size);
        EXPECT_EQ(model.fileSizeStr().toStdString(), c.text);
    }
}

TEST_F(LibraryModelTest, DeletingAndCleaningKeepTheTotalsTrue) {
    makeSparse(recordDir + "/a.bin", 1000);
    makeSparse(recordDir + "/b.bin", 2000);
    makeMovie(recordDir + "/c.mp4", "red");
    Model model;
    ASSERT_TRUE(loadAndWait(model, MediaType::all));
    ASSERT_EQ(model.fileCount(), 3);
    // Has to be read now, since cleanAll removes the movie further down.
    const std::uint64_t movieSize = fs::file_size(recordDir + "/c.mp4");
    // The PNG made for c.mp4 is on disk by now but is not part of the total: just the listed files
    // count.
    EXPECT_EQ(model.totalFileSize(), 3000 + movieSize);

    model.deleteItem(find(model, recordDir + "/b.bin"));
    EXPECT_EQ(model.fileCount(), 2);
    EXPECT_EQ(model.totalFileSize(), 1000 + movieSize);
    EXPECT_EQ(model.fileSizeStr().toStdString(), AppFolders::byteCountText(static_cast<std::int64_t>(1000 + movieSize)));
    EXPECT_FALSE(exists(recordDir + "/b.bin"));

    model.cleanAll();
    EXPECT_EQ(model.fileCount(), 0);
    EXPECT_EQ(model.fileSizeStr(), "0 bytes");
    EXPECT_TRUE(model.mediaItems().empty());
    EXPECT_FALSE(exists(recordDir + "/a.bin"));
    EXPECT_FALSE(exists(recordDir + "/c.mp4"));
    // Cleaning takes the generated thumbnail along with its movie; otherwise pictures of deleted
    // movies would pile up in the record folder.
    EXPECT_FALSE(exists(recordDir + "/thumbnail/c.png"));
}

TEST_F(LibraryModelTest, SortingIsStableAndRepeatable) {
    // Sizes 3, 1, 3, 2 in listing order.
    for (const auto& [name, size] : std::vector<std::pair<std::string, int>>{{"a", 3}, {"b", 1}, {"c", 3}, {"d", 2}})
        makeSparse(recordDir + "/" + name, static_cast<std::uint64_t>(size));
    Model model;
    ASSERT_TRUE(loadAndWait(model, MediaType::video));
    const auto order = [&] {
        std::vector<std::string> names;
        for (const auto& item : model.mediaItems()) names.push_back(fs::path(*item->url).filename());
        return names;
    };
    const auto loaded = order();
    const auto position = [&](const std::string& name) { return std::find(loaded.begin(), loaded.end(), name) - loaded.begin(); };
    const bool aFirst = position("a") < position("c");
    // Files a and c tie at size 3, and their listing order is up to the file system. A stable sort
    // must keep whichever order the load gave, so the expectation is built from that.
    const std::string first3 = aFirst ? "a" : "c", second3 = aFirst ? "c" : "a";

    QSignalSpy layout(model.listModel(), &QAbstractItemModel::layoutChanged);
    model.sort(SortType::size, false);
    EXPECT_EQ(order(), (std::vector<std::string>{"b", "d", first3, second3}));
    // Sorting again in the same direction must change nothing; a sort that toggled its direction,
    // or shuffled ties, would fail here.
    model.sort(SortType::size, false);
    EXPECT_EQ(order(), (std::vector<std::string>{"b", "d", first3, second3}));
    model.sort(SortType::size, true);
    // Descending is not the ascending list reversed. With a listed before c, reversing b, d, a, c
    // would give c, a, d, b, but ties keep their listing order here too, giving a, c, d, b.
    EXPECT_EQ(order(), (std::vector<std::string>{first3, second3, "d", "b"}));
    // One announcement per call, including the second sort, which moved nothing.
    EXPECT_EQ(layout.count(), 3);
}

TEST_F(LibraryModelTest, TheListModelSignalsEachKindOfChange) {
    makeFile(recordDir + "/a.txt");
    makeFile(recordDir + "/b.txt");
    Model model;
    LibraryListModel* list = model.listModel();
    QSignalSpy reset(list, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(list, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(list, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(list, &QAbstractItemModel::dataChanged);
    ASSERT_TRUE(loadAndWait(model, MediaType::video));
    // A load resets the list once, to empty it, and then inserts rows as items arrive. The number
    // of insertions depends on how the items are batched, so only a lower bound is checked next.
    EXPECT_EQ(reset.count(), 1);
    EXPECT_GE(inserted.count(), 1);
    EXPECT_EQ(list->rowCount(), 2);

    auto second = model.mediaItems()[1];
    second->setHover(true);
    ASSERT_EQ(changed.count(), 1);
    // The first argument of dataChanged is the top left index. Row 1 shows that an item's change
    // is announced for its own row and not for the whole list.
    EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 1);
    second->setSelected(false);  // an unchanged value is announced too
    EXPECT_EQ(changed.count(), 2);

    model.deleteItem(model.mediaItems()[0]);
    ASSERT_EQ(removed.count(), 1);
    // The arguments of rowsRemoved are parent, first and last, so index 1 is the first removed
    // row.
    EXPECT_EQ(removed[0][1].toInt(), 0);
    model.setMediaItems({});
    EXPECT_EQ(reset.count(), 2);
}

TEST_F(LibraryModelTest, DeletionStaysInsideTheLibrarysOwnFiles) {
    const std::string outside = home.path() + "/outside";
    fs::create_directories(outside + "/deep");
    makeFile(outside + "/deep/keep.txt");
    makeFile(outside + "/lone.txt");
    fs::create_directories(recordDir + "/sub/inner");
    makeFile(recordDir + "/sub/inner/keep.txt");
    // The link points at a folder, so following it during deletion would reach files outside the
    // library. It has to be treated as an entry of its own.
    fs::create_directory_symlink(outside, recordDir + "/link");
    makePicture(snapshotDir + "/shot.png", Qt::green);  // its own thumbnail: one path twice

    log::Capture log;
    Model model;
    ASSERT_TRUE(loadAndWait(model, MediaType::all));
    ASSERT_EQ(model.fileCount(), 3);
    model.deleteItem(find(model, recordDir + "/sub"));
    model.deleteItem(find(model, recordDir + "/link"));
    // Only shot.png is left in the list. The folder sub lost its item although it was kept on
    // disk, so the count follows the list and not the outcome of the removal.
    EXPECT_EQ(model.fileCount(), 1);
    EXPECT_TRUE(exists(recordDir + "/sub/inner/keep.txt"));  // a folder stays, logged
    EXPECT_EQ(log.countContaining("a folder is not deleted"), 1u);
    EXPECT_FALSE(exists(recordDir + "/link"));  // the link goes, never what it points at
    EXPECT_TRUE(exists(outside + "/deep/keep.txt"));

    // An item the library did not list is refused, whatever it names.
    for (const std::string& path : {outside + "/lone.txt", recordDir + "/../outside/lone.txt"}) {
        // The second path begins with the record folder as text but climbs out of it through "..",
        // so a check of the prefix alone would let it pass. The items are built by hand and never
        // came from a load.
        auto stranger = std::make_shared<LocalMediaItem>();
        stranger->url = path;
        stranger->thumbnailUrl = path;
        model.deleteItem(stranger);
    }
    EXPECT_TRUE(exists(outside + "/lone.txt"));
    EXPECT_EQ(log.countContaining("refusing to delete"), 2u);

    // Loading again brings sub back into the list, so that cleanAll meets a folder as well. The
    // log is cleared afterwards because the two refusals above would otherwise spoil the count at
    // the end.
    ASSERT_TRUE(loadAndWait(model, MediaType::all));
    log.clear();
    model.cleanAll();
    EXPECT_TRUE(exists(recordDir + "/sub/inner/keep.txt"));
    EXPECT_FALSE(exists(snapshotDir + "/shot.png"));
    EXPECT_EQ(log.countContaining("refusing"), 0u);  // the picture listed as file and thumbnail went once
}

TEST_F(LibraryModelTest, ARecordingCutShortByACrashIsListedWithItsPicture) {
    auto writer = avfoundation::AssetWriter::create(recordDir + "/stopped.mp4", avfoundation::FileType::mpeg4);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->addVideoInput({320, 180, 500000}));
    ASSERT_TRUE(writer->startWriting());
    // The counter advances only when a frame is appended. If the writer has no frame to hand out,
    // the loop waits 5 ms and tries the same index again, so exactly 50 frames go in, 40 ms apart:
    // 50 x 40 ms = 2 s.
    for (int i = 0; i < 50;) {  // two seconds of red
        auto frame = writer->makeVideoFrame();
        if (!frame) {
            QTest::qWait(5);
            continue;
        }
        const uint8_t planes[] = {81, 90, 240};  // BT.601 video range
        // Plane 0 has the full 180 rows and the two colour planes have half as many, 90. Filling
        // by stride, not by width, covers any padding at the end of a row as well.
        for (int plane = 0; plane < 3; ++plane)
            std::memset(frame->data(plane), planes[plane], std::size_t(frame->stride(plane)) * (plane ? 90 : 180));
        ASSERT_TRUE(writer->appendVideoFrame(std::move(frame), media::Time::make(i++ * 40, 1000)));
    }
    // What a process that dies leaves: the file as it is while being written.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(recordDir + "/stopped.mp4"); }, 5000));
    // The copy must be taken before finishWriting, so that it lacks whatever finishing adds. The
    // finished file then serves as the comparison: both must be listed and both must get a red
    // picture.
    fs::copy_file(recordDir + "/stopped.mp4", recordDir + "/crashed.mp4");
    ASSERT_TRUE(writer->finishWriting());

    log::Capture log;
    Model model;
    ASSERT_TRUE(loadAndWait(model, MediaType::all));
    EXPECT_EQ(model.fileCount(), 2);
    for (const char* name : {"stopped", "crashed"}) {
        const auto item = find(model, recordDir + "/" + name + ".mp4");
        ASSERT_TRUE(item) << name;
        EXPECT_EQ(item->thumbnailUrl, recordDir + "/thumbnail/" + name + ".png");
        EXPECT_TRUE(reddish(centreOf(recordDir + "/thumbnail/" + name + ".png"))) << name;
    }
    EXPECT_EQ(log.countContaining("*** Error generating thumbnail"), 0u);
}

TEST_F(LibraryModelTest, DamagedAndUnfinishedMoviesGiveNoPicture) {
    makeMovie(recordDir + "/whole.mp4", "red");
    // A movie cut in half, and one the writer has begun that holds no whole
    // picture yet: it is not there to list.
    {
        const auto bytes = test::readFile(recordDir + "/whole.mp4");
        std::ofstream(recordDir + "/half.mp4", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    }
    auto writer = avfoundation::AssetWriter::create(recordDir + "/writing.mp4", avfoundation::FileType::mpeg4);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->addVideoInput({320, 180, 500000}));
    ASSERT_TRUE(writer->startWriting());
    // Unlike the test above, a missing frame is simply skipped: at most three frames, up to 80 ms,
    // are wanted, and the writer stays unfinished while the library loads.
    for (int i = 0; i < 3; ++i) {
        auto frame = writer->makeVideoFrame();
        if (frame) writer->appendVideoFrame(std::move(frame), media::Time::make(i * 40, 1000));
    }
    // A picture cut short is still its own picture (the grid shows it black).
    makePicture(snapshotDir + "/cut.png", Qt::green, {400, 300});
    fs::resize_file(snapshotDir + "/cut.png", fs::file_size(snapshotDir + "/cut.png") / 2);

    log::Capture log;
    Model model;
    ASSERT_TRUE(loadAndWait(model, MediaType::all));
    // whole.mp4, half.mp4 and cut.png. The damaged movie keeps its place in the list and merely
    // goes without a picture.
    EXPECT_EQ(model.fileCount(), 3);
    EXPECT_EQ(find(model, recordDir + "/whole.mp4")->thumbnailUrl, recordDir + "/thumbnail/whole.png");
    EXPECT_EQ(find(model, recordDir + "/half.mp4")->thumbnailUrl, "");
    EXPECT_TRUE(find(model, recordDir + "/half.mp4")->thumbnailPicture.isNull());
    EXPECT_FALSE(find(model, recordDir + "/writing.mp4"));
    EXPECT_EQ(find(model, snapshotDir + "/cut.png")->thumbnailUrl, snapshotDir + "/cut.png");
    // The single error belongs to half.mp4. The shortened PNG causes none, because a picture file
    // is its own thumbnail and nothing is generated for it.
    EXPECT_EQ(log.countContaining("*** Error generating thumbnail: "), 1u);
    // Finishing waits until the checks are done; done earlier, writing.mp4 would have been a
    // complete movie during the load.
    writer->finishWriting();

    // Files gone before their deletion are skipped quietly.
    fs::remove(recordDir + "/whole.mp4");
    // Both paths of one item are now gone, the movie and its PNG, so cleanAll has to pass over
    // each without a message.
    fs::remove(recordDir + "/thumbnail/whole.png");
    log.clear();
    model.cleanAll();
    EXPECT_EQ(model.fileCount(), 0);
    EXPECT_EQ(log.countContaining("Library:"), 0u);
}

// On a full disk no PNG can be written: a movie still shows its picture,
// kept in memory. (A file where the thumbnail folder belongs keeps any PNG
// from being written, whoever runs the test.)
TEST_F(LibraryModelTest, AMoviesPictureThatCannotBeWrittenIsStillShown) {
    makeMovie(recordDir + "/late.mp4", "blue");
    makeFile(recordDir + "/thumbnail");
    log::Capture log;
    Model model;
    ASSERT_TRUE(loadAndWait(model, MediaType::video));
    // The plain file called thumbnail is not counted, so the load skips that name in the record
    // folder whether or not it is a folder.
    EXPECT_EQ(model.fileCount(), 1);
    const auto late = find(model, recordDir + "/late.mp4");
    ASSERT_TRUE(late);
    EXPECT_EQ(late->thumbnailUrl, "");
    // Without a PNG the picture travels in the item itself, and the sampled point (240, 135) is
    // its centre. The failed write is still logged once, although the user sees a picture.
    ASSERT_EQ(late->thumbnailPicture.size(), QSize(480, 270));
    EXPECT_TRUE(bluish(late->thumbnailPicture.pixelColor(240, 135)));
    EXPECT_EQ(log.countContaining("*** Error generating thumbnail: "), 1u);
}

TEST_F(LibraryModelTest, AnEntryWithoutAttributesKeepsZero) {
    LocalMediaItem item;
    item.url = recordDir + "/gone.bin";
    // The file does not exist yet, so the read must leave both fields at zero and not fail. The
    // same item is read again once the file is there.
    Model::readAttributes(item);
    EXPECT_EQ(item.size, 0u);
    EXPECT_EQ(item.createTime, 0);
    makeSparse(*item.url, 77);
    Model::readAttributes(item);
    EXPECT_EQ(item.size, 77u);
    // Current Unix times in seconds lie above 1.5e9, so this rejects a leftover zero as well as a
    // count from a much later starting point.
    EXPECT_GT(item.createTime, 1.5e9);
}

TEST_F(LibraryModelTest, LoadsRunOneAfterAnotherAndOneOutlivingItsModelDropsItsResults) {
    for (int i = 0; i < 3; ++i) makeMovie(recordDir + "/m" + std::to_string(i) + ".mp4", "red");
    makeFile(recordDir + "/a.txt");
    Model model;
    QSignalSpy finished(&model, &Model::loadFinished);
    model.load(MediaType::all);
    // Asked for before the first load can have delivered everything. Both must announce their end,
    // and the second must replace the first one's items: adding to them would give 8 instead of 4.
    model.load(MediaType::video);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 2; }, 30000));
    EXPECT_EQ(model.fileCount(), 4);  // the second load's list alone
    EXPECT_EQ(model.mediaItems().size(), 4u);

    {
        Model shortLived;
        // The model is destroyed at the closing brace, right after the load was started, so the
        // work can still be running when its receiver no longer exists.
        shortLived.load(MediaType::all);
    }
    // The next load waits for the abandoned one, which ends without delivering.
    ASSERT_TRUE(loadAndWait(model, MediaType::video));
    EXPECT_EQ(model.fileCount(), 4);
}

TEST_F(LibraryModelTest, ADeleteDuringALoadKeepsTheTotalTrue) {
    for (int i = 0; i < 4; ++i) makeMovie(recordDir + "/m" + std::to_string(i) + ".mp4", "red");
    makeSparse(recordDir + "/a.bin", 5000);
    Model model;
    ASSERT_TRUE(loadAndWait(model, MediaType::video));
    QSignalSpy finished(&model, &Model::loadFinished);
    // The list still holds the items of the first load. Waiting for the reset before looking for
    // items ensures that the one deleted below comes from the new load.
    QSignalSpy emptied(model.listModel(), &QAbstractItemModel::modelReset);
    model.load(MediaType::video);
    // Delete whatever arrives first while the rest is still being made.
    ASSERT_TRUE(QTest::qWaitFor([&] { return emptied.count() == 1 && !model.mediaItems().empty(); }, 30000));
    model.deleteItem(model.mediaItems().front());
    // The load may already have ended by now, and wait only reacts to a signal still to come, so
    // the count is looked at first.
    ASSERT_TRUE(finished.count() == 1 || finished.wait(30000));
    // Which item was deleted depends on the listing order, a.bin with 5000 bytes or one of the
    // movies, so the total is compared with the sum over the items left and not with a fixed
    // number.
    std::uint64_t sum = 0;
    for (const auto& item : model.mediaItems()) sum += item->size;
    EXPECT_EQ(model.totalFileSize(), sum);
    EXPECT_EQ(model.fileCount(), static_cast<int>(model.mediaItems().size()));
}

}  // namespace
}  // namespace velorin::ui::testing
