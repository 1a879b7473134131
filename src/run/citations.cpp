#include "run/citations.h"

#include "run/methods.h"
#include "run/settings_fields.h"
#include "run/simulation.h"

namespace orbivex {

namespace {

constexpr Reference kMikkola{
    "Mikkola1997", "the time-transformed leapfrog with exact Kepler drifts (method leapfrog)",
    "@article{Mikkola1997,\n"
    "  author  = {Mikkola, Seppo},\n"
    "  title   = {Practical symplectic methods with time transformation for the few-body problem},\n"
    "  journal = {Celestial Mechanics and Dynamical Astronomy},\n"
    "  volume  = {67},\n"
    "  pages   = {145--165},\n"
    "  year    = {1997}\n"
    "}\n"};
constexpr Reference kCorrectors{"Wisdom1996",
                                "the symplectic corrector (and the kick-drift-kick kernel of method whck)",
                                "@incollection{Wisdom1996,\n"
                                "  author    = {Wisdom, Jack and Holman, Matthew and Touma, Jihad},\n"
                                "  title     = {Symplectic correctors},\n"
                                "  booktitle = {Integration Algorithms and Classical Mechanics},\n"
                                "  series    = {Fields Institute Communications},\n"
                                "  volume    = {10},\n"
                                "  publisher = {American Mathematical Society},\n"
                                "  address   = {Providence, RI},\n"
                                "  pages     = {217--244},\n"
                                "  year      = {1996}\n"
                                "}\n"};
constexpr Reference kLaskarRobutel{
    "Laskar2001", "the SBAB splitting methods (methods sbab3c, sbab4c)",
    "@article{Laskar2001,\n"
    "  author  = {Laskar, Jacques and Robutel, Philippe},\n"
    "  title   = {High order symplectic integrators for perturbed {H}amiltonian systems},\n"
    "  journal = {Celestial Mechanics and Dynamical Astronomy},\n"
    "  volume  = {80},\n"
    "  pages   = {39--62},\n"
    "  year    = {2001}\n"
    "}\n"};
constexpr Reference kBlanes{
    "Blanes2013", "the ABA(10,6,4) splitting method (method aba1064)",
    "@article{Blanes2013,\n"
    "  author  = {Blanes, Sergio and Casas, Fernando and Farr{\\'e}s, Ariadna and Laskar, Jacques and\n"
    "             Makazaga, Joseba and Murua, Ander},\n"
    "  title   = {New families of symplectic splitting methods for numerical integration in dynamical "
    "astronomy},\n"
    "  journal = {Applied Numerical Mathematics},\n"
    "  volume  = {68},\n"
    "  pages   = {58--72},\n"
    "  year    = {2013}\n"
    "}\n"};
constexpr Reference kMardling{"Mardling2001", "the stability criterion the run is checked against",
                              "@article{Mardling2001,\n"
                              "  author  = {Mardling, Rosemary A. and Aarseth, Sverre J.},\n"
                              "  title   = {Tidal interactions in star cluster simulations},\n"
                              "  journal = {Monthly Notices of the Royal Astronomical Society},\n"
                              "  volume  = {321},\n"
                              "  pages   = {398--420},\n"
                              "  year    = {2001}\n"
                              "}\n"};
constexpr Reference kKidder{
    "Kidder1995", "1PN, 2PN and 2.5PN relative acceleration in harmonic coordinates",
    "@article{Kidder1995,\n"
    "  author  = {Kidder, Lawrence E.},\n"
    "  title   = {Coalescing binary systems of compact objects to (post)$^{5/2}$-{N}ewtonian order. "
    "{V}. {S}pin effects},\n"
    "  journal = {Physical Review D},\n"
    "  volume  = {52},\n"
    "  pages   = {821--847},\n"
    "  year    = {1995}\n"
    "}\n"};
constexpr Reference kBlanchetIyer{
    "Blanchet2003", "3PN relative acceleration in harmonic coordinates (centre-of-mass frame)",
    "@article{Blanchet2003,\n"
    "  author  = {Blanchet, Luc and Iyer, Bala R.},\n"
    "  title   = {Third post-{N}ewtonian dynamics of compact binaries: equations of motion in the "
    "centre-of-mass frame},\n"
    "  journal = {Classical and Quantum Gravity},\n"
    "  volume  = {20},\n"
    "  pages   = {755--776},\n"
    "  year    = {2003}\n"
    "}\n"};
constexpr Reference kPatiWill{
    "Pati2002", "3.5PN radiation-reaction acceleration",
    "@article{Pati2002,\n"
    "  author  = {Pati, Michael E. and Will, Clifford M.},\n"
    "  title   = {Post-{N}ewtonian gravitational radiation and equations of motion via direct "
    "integration of the relaxed {E}instein equations. {II}. {T}wo-body equations of motion to "
    "second post-{N}ewtonian order, and radiation reaction to 3.5 post-{N}ewtonian order},\n"
    "  journal = {Physical Review D},\n"
    "  volume  = {65},\n"
    "  pages   = {104008},\n"
    "  year    = {2002}\n"
    "}\n"};
constexpr Reference kBlanchetReview{
    "Blanchet2014", "the post-Newtonian relative acceleration through 3.5PN, all orders in one place",
    "@article{Blanchet2014,\n"
    "  author  = {Blanchet, Luc},\n"
    "  title   = {Gravitational radiation from post-{N}ewtonian sources and inspiralling compact "
    "binaries},\n"
    "  journal = {Living Reviews in Relativity},\n"
    "  volume  = {17},\n"
    "  pages   = {2},\n"
    "  year    = {2014}\n"
    "}\n"};
constexpr Reference kEggleton{
    "Eggleton1998", "the equilibrium tide with a constant time lag, and the spins it couples to the orbit",
    "@article{Eggleton1998,\n"
    "  author  = {Eggleton, Peter P. and Kiseleva, Ludmila G. and Hut, Piet},\n"
    "  title   = {The equilibrium tide model for tidal friction},\n"
    "  journal = {The Astrophysical Journal},\n"
    "  volume  = {499},\n"
    "  pages   = {853--870},\n"
    "  year    = {1998}\n"
    "}\n"};
constexpr Reference kHut{"Hut1981", "the tidal friction rates the tidal force reproduces (weak friction)",
                         "@article{Hut1981,\n"
                         "  author  = {Hut, Piet},\n"
                         "  title   = {Tidal evolution in close binary systems},\n"
                         "  journal = {Astronomy and Astrophysics},\n"
                         "  volume  = {99},\n"
                         "  pages   = {126--140},\n"
                         "  year    = {1981}\n"
                         "}\n"};
constexpr Reference kMignard{"Mignard1979", "the constant-time-lag tidal force",
                             "@article{Mignard1979,\n"
                             "  author  = {Mignard, Fran{\\c{c}}ois},\n"
                             "  title   = {The evolution of the lunar orbit revisited. {I}},\n"
                             "  journal = {The Moon and the Planets},\n"
                             "  volume  = {20},\n"
                             "  pages   = {301--315},\n"
                             "  year    = {1979}\n"
                             "}\n"};

constexpr Reference kLiu{
    "Liu2015", "the double-averaged quadrupole and octupole equations in vector form (mode secular)",
    "@article{Liu2015,\n"
    "  author  = {Liu, Bin and Mu{\\~n}oz, Diego J. and Lai, Dong},\n"
    "  title   = {Suppression of extreme orbital evolution in triple systems with short-range forces},\n"
    "  journal = {Monthly Notices of the Royal Astronomical Society},\n"
    "  volume  = {447},\n"
    "  pages   = {747--764},\n"
    "  year    = {2015}\n"
    "}\n"};
constexpr Reference kNaoz{"Naoz2016", "the eccentric Kozai-Lidov mechanism at octupole order (mode secular)",
                          "@article{Naoz2016,\n"
                          "  author  = {Naoz, Smadar},\n"
                          "  title   = {The eccentric {K}ozai-{L}idov effect and its applications},\n"
                          "  journal = {Annual Review of Astronomy and Astrophysics},\n"
                          "  volume  = {54},\n"
                          "  pages   = {441--489},\n"
                          "  year    = {2016}\n"
                          "}\n"};
constexpr Reference kPeters{"Peters1964", "the orbit-averaged 2.5PN decay of the inner orbit (mode secular)",
                            "@article{Peters1964,\n"
                            "  author  = {Peters, Philip C.},\n"
                            "  title   = {Gravitational radiation and the motion of two point masses},\n"
                            "  journal = {Physical Review},\n"
                            "  volume  = {136},\n"
                            "  pages   = {B1224--B1232},\n"
                            "  year    = {1964}\n"
                            "}\n"};
constexpr Reference kFabrycky{
    "Fabrycky2007", "Kozai cycles with tidal friction, orbit averaged (mode secular)",
    "@article{Fabrycky2007,\n"
    "  author  = {Fabrycky, Daniel and Tremaine, Scott},\n"
    "  title   = {Shrinking binary and planetary orbits by {K}ozai cycles with tidal friction},\n"
    "  journal = {The Astrophysical Journal},\n"
    "  volume  = {669},\n"
    "  pages   = {1298--1315},\n"
    "  year    = {2007}\n"
    "}\n"};

bool tides_on(const RunSettings& s)
{
    return tidal_model(s).active;
}

}  // namespace

std::vector<const Reference*> references_for(const RunSettings& s)
{
    std::vector<const Reference*> r;
    if (s.mode == RunMode::Secular) {
        r = {&kLiu, &kNaoz, &kMardling};
        if (s.clight != 0.0) r.push_back(&kPeters);
        if (tides_on(s))
            for (const Reference* p : {&kEggleton, &kHut, &kFabrycky}) r.push_back(p);
        return r;
    }
    switch (s.method) {
        case Method::Leapfrog:
            r = {&kMikkola, &kCorrectors};
            break;
        case Method::Sbab3c:
        case Method::Sbab4c:
            r = {&kLaskarRobutel, &kCorrectors};
            break;
        case Method::Aba1064:
            r = {&kBlanes};
            break;
        case Method::Whck:
            r = {&kCorrectors};
            break;
    }
    r.push_back(&kMardling);
    if (s.clight != 0.0)
        for (const Reference* p : {&kKidder, &kBlanchetIyer, &kPatiWill, &kBlanchetReview}) r.push_back(p);
    if (tides_on(s))
        for (const Reference* p : {&kEggleton, &kHut, &kMignard}) r.push_back(p);
    return r;
}

std::string bibtex_for(const RunSettings& s)
{
    std::string out;
    for (const Reference* r : references_for(s)) {
        out += std::string(out.empty() ? "" : "\n") + "% " + r->role + "\n";
        out += r->bibtex;
    }
    return out;
}

std::string physics_record(const RunSettings& s)
{
    const bool gr = s.clight != 0.0, tides = tides_on(s);
    std::string out;
    if (s.mode == RunMode::Secular) {
        out = "integrator = \"secular: double-averaged equations, adaptive Dormand-Prince 5(4)\"\n";
        out += "gravity = \"Newtonian quadrupole and octupole, double averaged, vector form\"\n";
        out += gr ? "relativity = \"1PN apsidal precession of both orbits, 2.5PN decay of the inner orbit\"\n"
                  : "relativity = \"none\"\n";
        out +=
            tides
                ? "tides = \"equilibrium tides with a constant time lag (or Q), rotational and tidal bulges, "
                  "spins of M1 and M2, orbit averaged\"\n"
                : "tides = \"none\"\n";
    } else {
        out = "integrator = \"" + std::string(method_info(s.method).name) + "\"\n";
        out += "gravity = \"Newtonian three-body problem in Jacobi coordinates (point masses)\"\n";
        out += gr ? "relativity = \"1PN, 2PN, 3PN conservative and 2.5PN, 3.5PN radiation reaction of the "
                    "inner and outer pairs, harmonic coordinates\"\n"
                  : "relativity = \"none\"\n";
        out += tides ? "tides = \"equilibrium tides with constant time lag and spins of M1 and M2\"\n"
                     : "tides = \"none\"\n";
    }
    std::string keys;
    for (const Reference* r : references_for(s)) keys += (keys.empty() ? "" : " ") + std::string(r->key);
    out += "cite = \"" + keys + "\"\n";
    return out;
}

}  // namespace orbivex
