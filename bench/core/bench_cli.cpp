#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

// The command-line tools as whole processes, as a user starts them: start-up,
// configuration, X-ray table and option tables included.

namespace {

// A 10,000-entry schedule: standard quick scans, step scans from a block
// file, user blocks in fluorescence and standard step scans, each with its
// own holder and data file.
QString bigSchedule(QTemporaryDir &dir)
{
    const QString path = dir.filePath(QStringLiteral("big.csv"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    const char *const lines[] = {
        "%1,S%1,Cu foil,,Cu-%1.dat,Cu,K,-,-,-,Quick,Trans,Standard,XAFS,MyBlock.prm,300,1,eV\n",
        "%1,S%1,Fe pellet,Fe foil,Fe-%1.dat,Fe,K,Y,-,Si(111),Step,Trans,Def. File,XAFS,examples/blocks/fe-k-kev.prm,"
        "\"1, 2, 3\",3,keV,6.962,26,0.005,7.092,160,0.0005,7.172,128,0.005\n",
        "%1,S%1,ZnO powder,Zn foil,Zn-%1.dat,Zn,K,N,-,-,Step,Fluo,Def. User,XAFS,MyBlock.prm,\"2,2,4\",3,eV,"
        "R-200,36,5,R-20,200,0.5,R80,92,5\n",
        "%1,S%1,NiO,Ni foil,Ni-%1.dat,Ni,K,Y,N,Si(311),Step,Fluo,Standard,XAFS,MyBlock.prm,\"1,1,2,4\",4,eV,"
        "R-300,40,6.5,R-40,300,0.3,R50,180,2.5,R500,100,6\n",
    };
    for (int i = 1; i <= 10000; ++i)
        f.write(QString::fromLatin1(lines[i % 4]).arg(i).toUtf8());
    return path;
}

void runTool(benchmark::State &state, const QStringList &args)
{
    for (auto _ : state) {
        QProcess p;
        p.setWorkingDirectory(QStringLiteral(PRAVIX_SOURCE_DIR));
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(QProcess::nullDevice());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(PRAVIX_APP_BINARY),
                QStringList{QStringLiteral("-e"), QStringLiteral("-c"), QStringLiteral("examples/config.cfg")} + args);
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() > 1) {
            state.SkipWithError("the tool failed");
            return;
        }
    }
}

} // namespace

static void BM_Check10000(benchmark::State &state)
{
    QTemporaryDir dir;
    runTool(state, {QStringLiteral("--check"), bigSchedule(dir)});
}
BENCHMARK(BM_Check10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

static void BM_PlanText10000(benchmark::State &state)
{
    QTemporaryDir dir;
    runTool(state, {QStringLiteral("--plan"), bigSchedule(dir)});
}
BENCHMARK(BM_PlanText10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

static void BM_PlanJson10000(benchmark::State &state)
{
    QTemporaryDir dir;
    runTool(state, {QStringLiteral("--plan"), bigSchedule(dir), QStringLiteral("--format"), QStringLiteral("json")});
}
BENCHMARK(BM_PlanJson10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The example schedule against our own server and simulator, at time scale 0:
// helpers started, keys made, six entries run, transcript printed.
static void BM_RehearseExample(benchmark::State &state)
{
    runTool(state, {QStringLiteral("--rehearse"), QStringLiteral("examples/schedule.csv")});
}
BENCHMARK(BM_RehearseExample)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
