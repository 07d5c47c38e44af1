#include <velmor/PulseShape.h>

#include <kerrow/VtLogging.h>

// GCC 12 takes the intrinsics' deliberately undefined vectors for
// uninitialised ones.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#include <cmath>

// Compilers fuse a product and a sum into one multiply-add where the
// instruction set has one (GCC anywhere, its default for C++ even in ISO
// mode; clang within an expression).  Here every product and sum is rounded
// on its own, as in the plain loop; the few multiply-adds below are written
// out on purpose.
#if defined(__clang__)
#pragma clang fp contract(off)
#else
#pragma GCC optimize("fp-contract=off")
#endif

// The front end spends nearly all its time here: two exponentials, a power
// and three divisions for every (pulse, sample) pair.  The sum runs over
// several samples at once, with an exponential of our own, and all variants
// give the same bits.

namespace Vesk {
namespace {

// exp(x) = 2^k 2^(i/256) exp(r) with n = 256 k + i.  Entry i of the scale
// table has the bits of 2^(i/256 - 1) less i * 2^44, so that adding n * 2^44
// both removes i and adds k to the exponent.  The tail table holds the
// rounding error of 2^(i/256), relative to the double nearest to it.
alignas(64) const double kExp2Scale[256] = {
    0x1.0000000000000p-1, 0x1.ffb1afa5abcbfp-2, 0x1.ff63da9fb3335p-2,
    0x1.ff168143b0281p-2, 0x1.fec9a3e778061p-2, 0x1.fe7d42e11bbccp-2,
    0x1.fe315e86e7f85p-2, 0x1.fde5f72f654b1p-2, 0x1.fd9b0d3158574p-2,
    0x1.fd50a0e3c1f89p-2, 0x1.fd06b29ddf6dep-2, 0x1.fcbd42b72a836p-2,
    0x1.fc74518759bc8p-2, 0x1.fc2bdf66607e0p-2, 0x1.fbe3ecac6f383p-2,
    0x1.fb9c79b1f3919p-2, 0x1.fb5586cf9890fp-2, 0x1.fb0f145e46c85p-2,
    0x1.fac922b7247f7p-2, 0x1.fa83b23395decp-2, 0x1.fa3ec32d3d1a2p-2,
    0x1.f9fa55fdfa9c5p-2, 0x1.f9b66affed31bp-2, 0x1.f973028d7233ep-2,
    0x1.f9301d0125b51p-2, 0x1.f8edbab5e2ab6p-2, 0x1.f8abdc06c31ccp-2,
    0x1.f86a814f204abp-2, 0x1.f829aaea92de0p-2, 0x1.f7e95934f312ep-2,
    0x1.f7a98c8a58e51p-2, 0x1.f76a45471c3c2p-2, 0x1.f72b83c7d517bp-2,
    0x1.f6ed48695bbc0p-2, 0x1.f6af9388c8deap-2, 0x1.f672658375d2fp-2,
    0x1.f635beb6fcb75p-2, 0x1.f5f99f8138a1cp-2, 0x1.f5be084045cd4p-2,
    0x1.f582f95281c6bp-2, 0x1.f54873168b9aap-2, 0x1.f50e75eb44027p-2,
    0x1.f4d5022fcd91dp-2, 0x1.f49c18438ce4dp-2, 0x1.f463b88628cd6p-2,
    0x1.f42be3578a819p-2, 0x1.f3f49917ddc96p-2, 0x1.f3bdda27912d1p-2,
    0x1.f387a6e756238p-2, 0x1.f351ffb82140ap-2, 0x1.f31ce4fb2a63fp-2,
    0x1.f2e85711ece75p-2, 0x1.f2b4565e27cddp-2, 0x1.f280e341ddf29p-2,
    0x1.f24dfe1f56381p-2, 0x1.f21ba7591bb70p-2, 0x1.f1e9df51fdee1p-2,
    0x1.f1b8a66d10f13p-2, 0x1.f187fd0dad990p-2, 0x1.f157e39771b2fp-2,
    0x1.f1285a6e4030bp-2, 0x1.f0f961f641589p-2, 0x1.f0cafa93e2f56p-2,
    0x1.f09d24abd886bp-2, 0x1.f06fe0a31b715p-2, 0x1.f0432edeeb2fdp-2,
    0x1.f0170fc4cd831p-2, 0x1.efeb83ba8ea32p-2, 0x1.efc08b26416ffp-2,
    0x1.ef96266e3fa2dp-2, 0x1.ef6c55f929ff1p-2, 0x1.ef431a2de883bp-2,
    0x1.ef1a7373aa9cbp-2, 0x1.eef26231e754ap-2, 0x1.eecae6d05d866p-2,
    0x1.eea401b7140efp-2, 0x1.ee7db34e59ff7p-2, 0x1.ee57fbfec6cf4p-2,
    0x1.ee32dc313a8e5p-2, 0x1.ee0e544ede173p-2, 0x1.edea64c123422p-2,
    0x1.edc70df1c5175p-2, 0x1.eda4504ac801cp-2, 0x1.ed822c367a024p-2,
    0x1.ed60a21f72e2ap-2, 0x1.ed3fb2709468ap-2, 0x1.ed1f5d950a897p-2,
    0x1.ecffa3f84b9d4p-2, 0x1.ece086061892dp-2, 0x1.ecc2042a7d232p-2,
    0x1.eca41ed1d0057p-2, 0x1.ec86d668b3237p-2, 0x1.ec6a2b5c13cd0p-2,
    0x1.ec4e1e192aed2p-2, 0x1.ec32af0d7d3dep-2, 0x1.ec17dea6db7d7p-2,
    0x1.ebfdad5362a27p-2, 0x1.ebe41b817c114p-2, 0x1.ebcb299fddd0dp-2,
    0x1.ebb2d81d8abffp-2, 0x1.eb9b2769d2ca7p-2, 0x1.eb8417f4531eep-2,
    0x1.eb6daa2cf6642p-2, 0x1.eb57de83f4eefp-2, 0x1.eb42b569d4f82p-2,
    0x1.eb2e2f4f6ad27p-2, 0x1.eb1a4ca5d920fp-2, 0x1.eb070dde910d2p-2,
    0x1.eaf4736b527dap-2, 0x1.eae27dbe2c4cfp-2, 0x1.ead12d497c7fdp-2,
    0x1.eac0827ff07ccp-2, 0x1.eab07dd485429p-2, 0x1.eaa11fba87a03p-2,
    0x1.ea9268a5946b7p-2, 0x1.ea84590998b93p-2, 0x1.ea76f15ad2148p-2,
    0x1.ea6a320dceb71p-2, 0x1.ea5e1b976dc09p-2, 0x1.ea52ae6cdf6f4p-2,
    0x1.ea47eb03a5585p-2, 0x1.ea3dd1d1929fdp-2, 0x1.ea34634ccc320p-2,
    0x1.ea2b9febc8fb7p-2, 0x1.ea23882552225p-2, 0x1.ea1c1c70833f6p-2,
    0x1.ea155d44ca973p-2, 0x1.ea0f4b19e9538p-2, 0x1.ea09e667f3bcdp-2,
    0x1.ea052fa75173ep-2, 0x1.ea012750bdabfp-2, 0x1.e9fdcddd47645p-2,
    0x1.e9fb23c651a2fp-2, 0x1.e9f9298593ae5p-2, 0x1.e9f7df9519484p-2,
    0x1.e9f7466f42e87p-2, 0x1.e9f75e8ec5f74p-2, 0x1.e9f8286ead08ap-2,
    0x1.e9f9a48a58174p-2, 0x1.e9fbd35d7cbfdp-2, 0x1.e9feb564267c9p-2,
    0x1.ea024b1ab6e09p-2, 0x1.ea0694fde5d3fp-2, 0x1.ea0b938ac1cf6p-2,
    0x1.ea11473eb0187p-2, 0x1.ea17b0976cfdbp-2, 0x1.ea1ed0130c132p-2,
    0x1.ea26a62ff86f0p-2, 0x1.ea2f336cf4e62p-2, 0x1.ea3878491c491p-2,
    0x1.ea427543e1a12p-2, 0x1.ea4d2add106d9p-2, 0x1.ea589994cce13p-2,
    0x1.ea64c1eb941f7p-2, 0x1.ea71a4623c7adp-2, 0x1.ea7f4179f5b21p-2,
    0x1.ea8d99b4492edp-2, 0x1.ea9cad931a436p-2, 0x1.eaac7d98a6699p-2,
    0x1.eabd0a478580fp-2, 0x1.eace5422aa0dbp-2, 0x1.eae05bad61778p-2,
    0x1.eaf3216b5448cp-2, 0x1.eb06a5e0866d9p-2, 0x1.eb1ae99157736p-2,
    0x1.eb2fed0282c8ap-2, 0x1.eb45b0b91ffc6p-2, 0x1.eb5c353aa2fe2p-2,
    0x1.eb737b0cdc5e5p-2, 0x1.eb8b82b5f98e5p-2, 0x1.eba44cbc8520fp-2,
    0x1.ebbdd9a7670b3p-2, 0x1.ebd829fde4e50p-2, 0x1.ebf33e47a22a2p-2,
    0x1.ec0f170ca07bap-2, 0x1.ec2bb4d53fe0dp-2, 0x1.ec49182a3f090p-2,
    0x1.ec674194bb8d5p-2, 0x1.ec86319e32323p-2, 0x1.eca5e8d07f29ep-2,
    0x1.ecc667b5de565p-2, 0x1.ece7aed8eb8bbp-2, 0x1.ed09bec4a2d33p-2,
    0x1.ed2c980460ad8p-2, 0x1.ed503b23e255dp-2, 0x1.ed74a8af46052p-2,
    0x1.ed99e1330b358p-2, 0x1.edbfe53c12e59p-2, 0x1.ede6b5579fdbfp-2,
    0x1.ee0e521356ebap-2, 0x1.ee36bbfd3f37ap-2, 0x1.ee5ff3a3c2774p-2,
    0x1.ee89f995ad3adp-2, 0x1.eeb4ce622f2ffp-2, 0x1.eee07298db666p-2,
    0x1.ef0ce6c9a8952p-2, 0x1.ef3a2b84f15fbp-2, 0x1.ef68415b749b1p-2,
    0x1.ef9728de5593ap-2, 0x1.efc6e29f1c52ap-2, 0x1.eff76f2fb5e47p-2,
    0x1.f028cf22749e4p-2, 0x1.f05b030a1064ap-2, 0x1.f08e0b79a6f1fp-2,
    0x1.f0c1e904bc1d2p-2, 0x1.f0f69c3f3a207p-2, 0x1.f12c25bd71e09p-2,
    0x1.f16286141b33dp-2, 0x1.f199bdd85529cp-2, 0x1.f1d1cd9fa652cp-2,
    0x1.f20ab5fffd07ap-2, 0x1.f244778fafb22p-2, 0x1.f27f12e57d14bp-2,
    0x1.f2ba88988c933p-2, 0x1.f2f6d9406e7b5p-2, 0x1.f33405751c4dbp-2,
    0x1.f3720dcef9069p-2, 0x1.f3b0f2e6d1675p-2, 0x1.f3f0b555dc3fap-2,
    0x1.f43155b5bab74p-2, 0x1.f472d4a07897cp-2, 0x1.f4b532b08c968p-2,
    0x1.f4f87080d89f2p-2, 0x1.f53c8eacaa1d6p-2, 0x1.f5818dcfba487p-2,
    0x1.f5c76e862e6d3p-2, 0x1.f60e316c98398p-2, 0x1.f655d71ff6075p-2,
    0x1.f69e603db3285p-2, 0x1.f6e7cd63a8315p-2, 0x1.f7321f301b460p-2,
    0x1.f77d5641c0658p-2, 0x1.f7c97337b9b5fp-2, 0x1.f81676b197d17p-2,
    0x1.f864614f5a129p-2, 0x1.f8b333b16ee12p-2, 0x1.f902ee78b3ff6p-2,
    0x1.f953924676d76p-2, 0x1.f9a51fbc74c83p-2, 0x1.f9f7977cdb740p-2,
    0x1.fa4afa2a490dap-2, 0x1.fa9f4867cca6ep-2, 0x1.faf482d8e67f1p-2,
    0x1.fb4aaa2188510p-2, 0x1.fba1bee615a27p-2, 0x1.fbf9c1cb6412ap-2,
    0x1.fc52b376bba97p-2, 0x1.fcac948dd7274p-2, 0x1.fd0765b6e4540p-2,
    0x1.fd632798844f8p-2, 0x1.fdbfdad9cbe14p-2, 0x1.fe1d802243c89p-2,
    0x1.fe7c1819e90d8p-2, 0x1.fedba3692d514p-2, 0x1.ff3c22b8f71f1p-2,
    0x1.ff9d96b2a23d9p-2,
};
alignas(64) const double kExp2Tail[256] = {
    0x0.0p+0, -0x1.4e82fc61851acp-55, 0x1.b3b4f1a88bf6ep-54,
    -0x1.2985dd8521d32p-55, -0x1.160139cd8dc5dp-56, 0x1.51e617061bfbdp-57,
    -0x1.05e7a108766d1p-54, 0x1.45fad437fa426p-55, 0x1.cd2523567f613p-55,
    -0x1.54529642b232fp-54, -0x1.bce8023f98efap-55, 0x1.293708ef5c32ep-55,
    0x1.0f74e61e6c861p-57, -0x1.5b9280905b2a4p-54, 0x1.0a3e45b33d399p-54,
    0x1.4f31f32c4b7e7p-55, 0x1.79aa65d837b6dp-54, 0x1.407fb30d06420p-54,
    0x1.eb51a92fdeffcp-55, -0x1.a5d04b3b9911bp-54, 0x1.ebe3d702f9cd1p-60,
    -0x1.37a01f0739546p-54, -0x1.a033489906e0bp-57, 0x1.b8268b04ef0a5p-55,
    -0x1.556522a2fbd0ep-54, -0x1.ac46e44a2ebccp-54, -0x1.080ef8c4eea55p-58,
    -0x1.5704e90c9f860p-57, -0x1.1c923b9d5f416p-54, -0x1.97cea57e46280p-55,
    0x1.0d3e3e95c55afp-55, 0x1.6f01429e2b9d2p-58, -0x1.01b15eaa59348p-55,
    0x1.e653b2459034bp-57, -0x1.f1ff055de323dp-55, 0x1.2cc7ea345b7dcp-54,
    0x1.b898c3f1353bfp-55, 0x1.57bfb2876ea9ep-54, -0x1.6d99c7611eb26p-54,
    0x1.cdc1873af2155p-55, 0x1.aecf73e3a2f60p-54, -0x1.493684653a131p-54,
    -0x1.fe782cb86389dp-55, -0x1.8e2899077520ap-54, 0x1.a6f4144a6c38dp-55,
    0x1.120fcd4f59273p-54, 0x1.07a05b0e4047dp-55, 0x1.9b788c188c9b8p-55,
    0x1.68efde3a8a894p-54, 0x1.77afbca90ef84p-55, 0x1.75e18f274487dp-55,
    0x1.1512f082876eep-54, 0x1.0472b981fe7f2p-55, 0x1.a02f0c7d75ec6p-54,
    -0x1.6b87b3f71085ep-54, -0x1.03297e78260bfp-55, 0x1.2f7e16d09ab31p-55,
    -0x1.5b77e5ccd9fbfp-54, -0x1.d219b1a6fbffap-60, -0x1.1e75c40b4251ep-54,
    0x1.b3782720c0ab4p-55, 0x1.8a911f1f7785ap-54, 0x1.e149289cecb8fp-57,
    -0x1.1e7c998db7dbbp-57, 0x1.34d754db0abb6p-55, 0x1.5425c11faadf4p-55,
    0x1.64201e2ac744cp-55, -0x1.79517a03e2847p-54, 0x1.fdd395dd3f84ap-55,
    -0x1.00e2a46da4beep-55, -0x1.6a3803b8e5b04p-55, -0x1.7430803972b34p-55,
    -0x1.24aedcc4b5068p-54, -0x1.54de30ae02d94p-54, -0x1.907f81b512d8ep-54,
    -0x1.4f2487e1c03ecp-54, -0x1.1d1e83e9436d2p-56, 0x1.14a5432fcb2f4p-54,
    -0x1.91919b3ce1b15p-54, 0x1.9c3bba5562a2fp-56, 0x1.59f48a72a4c6dp-55,
    -0x1.5a71612e21658p-55, -0x1.312607a28698ap-54, 0x1.6421f6f1d24d6p-55,
    -0x1.8a78f4817895bp-58, -0x1.348a6815fce65p-54, -0x1.c2c9b67499a1bp-56,
    0x1.35c43984d9871p-55, 0x1.363ed60c2ac11p-59, -0x1.32afc8d9473a0p-57,
    0x1.666093b0664efp-54, -0x1.5fc5e44de020ep-54, 0x1.ecce1daa10379p-57,
    -0x1.ea0148327c42fp-56, 0x1.3ff8e3f0f1230p-54, -0x1.a843ad1a88022p-56,
    0x1.690cebb7aafb0p-56, 0x1.92ca3bf144e63p-55, 0x1.31dbdeb54e077p-54,
    -0x1.02c99b04aa8b0p-54, -0x1.f94340071a38ep-55, 0x1.3e34f67e67118p-56,
    -0x1.7deccdc93a349p-55, -0x1.5a3b1197ba0f0p-56, -0x1.8dec6bd0f385fp-56,
    0x1.1bd2888075068p-55, -0x1.61246ec7b5cf6p-55, -0x1.96be8ae89ef8fp-55,
    0x1.3350518fdd78ep-54, -0x1.8e6ac90348602p-55, 0x1.b98b72f8a9b05p-56,
    -0x1.1af7f1365c3acp-54, 0x1.063e1e21c5409p-54, -0x1.43a3540d1898ap-54,
    0x1.4c7855019c6eap-60, -0x1.51f58ddaa8090p-54, 0x1.432e62b64c035p-54,
    -0x1.2e1648e50a17cp-55, -0x1.ce44a6199769fp-55, 0x1.5f30eda98a575p-54,
    -0x1.c33c53bef4da8p-55, 0x1.17ecda8a72159p-54, -0x1.45378892be9aep-55,
    -0x1.345f3cee1ae6ep-54, -0x1.3cedd78565858p-54, -0x1.5c33fdf910406p-55,
    0x1.710aa807e1964p-58, 0x1.1079ab5789604p-55, -0x1.3b3efbf5e2228p-54,
    0x1.27df161cd7778p-56, -0x1.a12ad8734b982p-57, 0x1.3f9924a05b767p-54,
    -0x1.367efb86da9eep-57, -0x1.7557939a8b5efp-55, -0x1.0dc3d54e08851p-55,
    0x1.1ed2f56fa9d1ap-58, -0x1.81f647e5a3ecfp-56, -0x1.8e67a9006c909p-55,
    -0x1.6ee4ac08b7db0p-55, 0x1.6597566977ac8p-55, -0x1.619321e55e68ap-55,
    0x1.2c0b7028a5c3ap-54, 0x1.09ccb5e09d4d3p-54, 0x1.a30faf49cc78cp-55,
    -0x1.b32dcb94da51dp-56, -0x1.2dad3519d7b5bp-54, 0x1.4ecfd5467c06bp-54,
    0x1.7d51410fd15c2p-55, 0x1.5ebe1abd66c55p-57, -0x1.60a3629969871p-56,
    -0x1.8a1c52fb3cf42p-55, 0x1.b18c6e3fdef5dp-55, -0x1.369b6f13b3734p-54,
    0x1.0ec1ddcb1390ap-54, -0x1.05e843a19ff1ep-55, -0x1.22cea4f3afa1ep-58,
    -0x1.4d450d872576ep-54, 0x1.c88549b958471p-56, 0x1.0ad675b0e8a00p-54,
    0x1.31143962f7877p-54, 0x1.db72fc1f0eab4p-55, 0x1.3e9e96f112479p-54,
    -0x1.5b6609cc5e7ffp-57, -0x1.dac42a4a38df0p-55, 0x1.bf68359f35f44p-56,
    0x1.b99dd98b1ed84p-55, -0x1.3091fa71e3d83p-54, -0x1.885ad50cbb750p-56,
    -0x1.da9b88b6c1e29p-58, -0x1.2d5e85f3e0301p-55, -0x1.c23f97c90b959p-57,
    -0x1.1669428996971p-58, -0x1.2434322f4f9aap-54, 0x1.1f2b2c1c4c014p-56,
    -0x1.5ca6cd7668e4bp-55, -0x1.294f304f166b6p-54, 0x1.1affc2b91ce27p-56,
    -0x1.a1e58414c07d3p-55, 0x1.dd235e10a73bbp-57, -0x1.9740b58a20091p-56,
    -0x1.7c50422622263p-55, 0x1.165830a2b96c2p-54, 0x1.b1c86e3e231d5p-55,
    -0x1.03d5cbe27874bp-54, -0x1.1bbd1d3bcbb15p-54, 0x1.986178980fce0p-58,
    0x1.0cc319cee31d2p-54, -0x1.9472975b1f2a5p-55, 0x1.469846e735ab3p-55,
    0x1.d8157a34b7e7fp-56, -0x1.2dfcd978e9db4p-55, 0x1.c8a4e231ebb7dp-55,
    0x1.c1a7792cb3387p-55, -0x1.88c8d11a142e5p-55, -0x1.07b8f4ad1d9fap-54,
    0x1.89c2ea41433c7p-55, -0x1.5c3d956dcaebap-58, -0x1.274aedac8ff80p-56,
    -0x1.0a40e3da6f640p-54, 0x1.5c620ce76df06p-55, -0x1.8d6f438ad9334p-57,
    -0x1.fda52e1b51e41p-55, -0x1.1eee26b588a35p-54, -0x1.2141a7b3e2cd8p-60,
    0x1.4ffd70a5fddcdp-56, -0x1.02899507554e5p-60, -0x1.1bdfbfa9298acp-54,
    -0x1.0dda2d4c0010cp-55, 0x1.36eae30af0cb3p-56, -0x1.a007daadf8d68p-55,
    0x1.ee3325c9ffd94p-55, 0x1.36909391181d3p-55, 0x1.4e08fd10959acp-55,
    -0x1.11cd7dbdf9547p-55, 0x1.3cdaf384e1a67p-57, -0x1.ac28b7bef6621p-56,
    0x1.76b2c6c921968p-57, -0x1.030587207b9e1p-56, -0x1.08a1883ccb5d2p-55,
    -0x1.cc734592af7fcp-55, -0x1.fad5d3ffffa6fp-55, 0x1.7752a44f587e8p-55,
    -0x1.00dae3875a949p-54, 0x1.5b66fefeef52ep-55, 0x1.4a385a63d07a7p-56,
    0x1.159d9d908a96ep-58, -0x1.2919e2040220fp-55, 0x1.c254d16117a68p-55,
    0x1.e5a50d5c192acp-55, -0x1.d8c329fbd0e03p-55, 0x1.43a59ac016b4bp-55,
    -0x1.ea6e6fbd5f2a6p-55, -0x1.2d52107b43e1fp-55, -0x1.3e8e3eab2cbb4p-57,
    -0x1.92ab93b470dc9p-55, -0x1.b7966cd0d2cd9p-55, 0x1.4b604603a88d3p-56,
    -0x1.76caa4c2ff1cfp-56, 0x1.3c5ec519d7271p-55, -0x1.1d5fc525d9940p-55,
    -0x1.ff7128fd391f0p-55, 0x1.55cd8aaea3d21p-55, -0x1.dae98e223747dp-55,
    0x1.269947c2bed4ap-55, 0x1.ec3bc41aa2008p-55, -0x1.3b6137e9afe9ep-55,
    0x1.42b94c3a9eb32p-55, -0x1.9fa74878ba7c7p-57, 0x1.a64a931d185eep-55,
    0x1.01f3a75ee0efep-54, -0x1.e37bae43be3edp-55, -0x1.16a9ce6ed84fap-58,
    0x1.7893b4d91cd9dp-56, -0x1.99c7db2effc76p-57, 0x1.305c14160cc89p-58,
    0x1.4b458677f9840p-57,
};

// Adding and subtracting 1.5 * 2^52 rounds a double below 2^51 in magnitude
// to the nearest integer, whose two's complement then fills the low bits.
const double kShifter = 0x1.8p52;
// 256 / ln 2, and ln 2 / 256 split so that its head times any integer below
// 2^19 is exact.
const double kInvStep = 0x1.71547652b82fep+8;
const double kStepHi = 0x1.62e42fef00000p-9;
const double kStepLo = 0x1.473de6af278edp-42;
// Larger arguments are taken as this one: exp is +inf from about 709.78 on,
// and the scale's exponent still fits here.
const double kExpMax = 710.0;
// Below this exp is under 2^-1021 and comes out as 0: the other term of the
// pulse shape is at least 1, so no such value can change the sum.
const double kExpMin = -707.7;

// The wide variants' operations, and the generic code for them, are compiled
// for their instruction sets.
#define VELMOR_AVX2 __attribute__((target("avx2,fma")))
#define VELMOR_AVX512 __attribute__((target("avx512f")))

// Each variant is a set of operations on a vector D of doubles and a vector I
// of 64-bit integers.  DivideBy(a, b, 1 / b) is a / b to the bit.  Min and
// Max return their second operand when either is NaN.
struct Sse2 {
  typedef __m128d D;
  typedef __m128i I;
  static const int kLanes = 2;
  static D Set(double x) { return _mm_set1_pd(x); }
  static D Iota() { return _mm_set_pd(1.0, 0.0); }
  static D Load(const double* p) { return _mm_loadu_pd(p); }
  static void Store(double* p, D x) { _mm_storeu_pd(p, x); }
  static D Add(D a, D b) { return _mm_add_pd(a, b); }
  static D Sub(D a, D b) { return _mm_sub_pd(a, b); }
  static D Mul(D a, D b) { return _mm_mul_pd(a, b); }
  static D Div(D a, D b) { return _mm_div_pd(a, b); }
  static D DivideBy(D a, double b, double) { return _mm_div_pd(a, _mm_set1_pd(b)); }
  static D Min(D a, D b) { return _mm_min_pd(a, b); }
  static D Max(D a, D b) { return _mm_max_pd(a, b); }
  static D ZeroWhereLess(D value, D x, D limit) {
    return _mm_andnot_pd(_mm_cmplt_pd(x, limit), value);
  }
  static I Bits(D x) { return _mm_castpd_si128(x); }
  static D FromBits(I x) { return _mm_castsi128_pd(x); }
  static I AddBits(I a, I b) { return _mm_add_epi64(a, b); }
  static I ShiftBits44(I x) { return _mm_slli_epi64(x, 44); }
  static I LowByte(I x) { return _mm_and_si128(x, _mm_set1_epi64x(0xff)); }
  static D Gather(const double* table, I index) {
    return _mm_set_pd(table[_mm_cvtsi128_si64(_mm_unpackhi_epi64(index, index))],
                      table[_mm_cvtsi128_si64(index)]);
  }
};

// With a fused multiply-add, dividing t by 5.5 or 42 (either sign) is done
// as q = t * RN(1/b) corrected once: q + (t - q b) RN(1/b).  That is the
// correctly rounded t / b, so the bits of a division at a fraction of its
// cost.  Let U be the unit in the last place of t / b.  q is within U of it,
// so the remainder t - q b is exact (a multiple of U / 4, and small), and the
// corrected sum lies within U 2^-54 of t / b, since RN(1/b) b differs from 1
// by at most 2^-54.  But t / b is at least U / 42 away from any midpoint
// between doubles, because t is a multiple of 4 U and b is 11 / 2 or 21 * 2:
// so both round alike.  This needs |t / b| >= 2^-1020, which holds for every
// t here: t ends with the addition of 9.24, so it is 0 or at least 2^-49.  An
// infinite t would give NaN, which is why t is clamped first.
struct Avx2Fma {
  typedef __m256d D;
  typedef __m256i I;
  static const int kLanes = 4;
  VELMOR_AVX2 static D Set(double x) { return _mm256_set1_pd(x); }
  VELMOR_AVX2 static D Iota() { return _mm256_set_pd(3.0, 2.0, 1.0, 0.0); }
  VELMOR_AVX2 static D Load(const double* p) { return _mm256_loadu_pd(p); }
  VELMOR_AVX2 static void Store(double* p, D x) { _mm256_storeu_pd(p, x); }
  VELMOR_AVX2 static D Add(D a, D b) { return _mm256_add_pd(a, b); }
  VELMOR_AVX2 static D Sub(D a, D b) { return _mm256_sub_pd(a, b); }
  VELMOR_AVX2 static D Mul(D a, D b) { return _mm256_mul_pd(a, b); }
  VELMOR_AVX2 static D Div(D a, D b) { return _mm256_div_pd(a, b); }
  VELMOR_AVX2 static D DivideBy(D a, double b, double reciprocal) {
    const D y = _mm256_set1_pd(reciprocal);
    const D q = _mm256_mul_pd(a, y);
    return _mm256_fmadd_pd(_mm256_fnmadd_pd(q, _mm256_set1_pd(b), a), y, q);
  }
  VELMOR_AVX2 static D Min(D a, D b) { return _mm256_min_pd(a, b); }
  VELMOR_AVX2 static D Max(D a, D b) { return _mm256_max_pd(a, b); }
  VELMOR_AVX2 static D ZeroWhereLess(D value, D x, D limit) {
    return _mm256_andnot_pd(_mm256_cmp_pd(x, limit, _CMP_LT_OQ), value);
  }
  VELMOR_AVX2 static I Bits(D x) { return _mm256_castpd_si256(x); }
  VELMOR_AVX2 static D FromBits(I x) { return _mm256_castsi256_pd(x); }
  VELMOR_AVX2 static I AddBits(I a, I b) { return _mm256_add_epi64(a, b); }
  VELMOR_AVX2 static I ShiftBits44(I x) { return _mm256_slli_epi64(x, 44); }
  VELMOR_AVX2 static I LowByte(I x) { return _mm256_and_si256(x, _mm256_set1_epi64x(0xff)); }
  VELMOR_AVX2 static D Gather(const double* table, I index) {
    return _mm256_i64gather_pd(table, index, 8);
  }
};

struct Avx512 {
  typedef __m512d D;
  typedef __m512i I;
  static const int kLanes = 8;
  VELMOR_AVX512 static D Set(double x) { return _mm512_set1_pd(x); }
  VELMOR_AVX512 static D Iota() { return _mm512_set_pd(7.0, 6.0, 5.0, 4.0, 3.0, 2.0, 1.0, 0.0); }
  VELMOR_AVX512 static D Load(const double* p) { return _mm512_loadu_pd(p); }
  VELMOR_AVX512 static void Store(double* p, D x) { _mm512_storeu_pd(p, x); }
  VELMOR_AVX512 static D Add(D a, D b) { return _mm512_add_pd(a, b); }
  VELMOR_AVX512 static D Sub(D a, D b) { return _mm512_sub_pd(a, b); }
  VELMOR_AVX512 static D Mul(D a, D b) { return _mm512_mul_pd(a, b); }
  VELMOR_AVX512 static D Div(D a, D b) { return _mm512_div_pd(a, b); }
  VELMOR_AVX512 static D DivideBy(D a, double b, double reciprocal) {
    const D y = _mm512_set1_pd(reciprocal);
    const D q = _mm512_mul_pd(a, y);
    return _mm512_fmadd_pd(_mm512_fnmadd_pd(q, _mm512_set1_pd(b), a), y, q);
  }
  VELMOR_AVX512 static D Min(D a, D b) { return _mm512_min_pd(a, b); }
  VELMOR_AVX512 static D Max(D a, D b) { return _mm512_max_pd(a, b); }
  VELMOR_AVX512 static D ZeroWhereLess(D value, D x, D limit) {
    return _mm512_mask_mov_pd(value, _mm512_cmp_pd_mask(x, limit, _CMP_LT_OQ),
                              _mm512_setzero_pd());
  }
  VELMOR_AVX512 static I Bits(D x) { return _mm512_castpd_si512(x); }
  VELMOR_AVX512 static D FromBits(I x) { return _mm512_castsi512_pd(x); }
  VELMOR_AVX512 static I AddBits(I a, I b) { return _mm512_add_epi64(a, b); }
  VELMOR_AVX512 static I ShiftBits44(I x) { return _mm512_slli_epi64(x, 44); }
  VELMOR_AVX512 static I LowByte(I x) { return _mm512_and_si512(x, _mm512_set1_epi64(0xff)); }
  VELMOR_AVX512 static D Gather(const double* table, I index) {
    return _mm512_i64gather_pd(index, table, 8);
  }
};

struct Pulse {
  double start_time;
  double bin_width;
  double pulse_time;
  double c;
};

namespace sse2 {
typedef Sse2 V;
#define VELMOR_TARGET
#include "PulseShapeRender.inc"
#undef VELMOR_TARGET
}  // namespace sse2

namespace avx2 {
typedef Avx2Fma V;
#define VELMOR_TARGET VELMOR_AVX2
#include "PulseShapeRender.inc"
#undef VELMOR_TARGET
}  // namespace avx2

namespace avx512 {
typedef Avx512 V;
#define VELMOR_TARGET VELMOR_AVX512
#include "PulseShapeRender.inc"
#undef VELMOR_TARGET
}  // namespace avx512

typedef void (*RenderFunction)(double*, size_t, size_t, const Pulse&);

RenderFunction RenderFor(SimdLevel level) {
  if (!SimdLevelSupported(level))
    log_fatal("This processor does not support %s.", SimdLevelName(level));
  switch (level) {
    case SimdLevel::AVX512F:
      return avx512::Render;
    case SimdLevel::AVX2:
      return avx2::Render;
    case SimdLevel::SSE2:
      break;
  }
  return sse2::Render;
}

}  // namespace

const char* SimdLevelName(SimdLevel level) {
  switch (level) {
    case SimdLevel::AVX512F:
      return "AVX-512F";
    case SimdLevel::AVX2:
      return "AVX2+FMA";
    case SimdLevel::SSE2:
      break;
  }
  return "SSE2";
}

bool SimdLevelSupported(SimdLevel level) {
  // The processor's flags also tell whether the system saves the wide registers.
  __builtin_cpu_init();
  switch (level) {
    case SimdLevel::AVX512F:
      return __builtin_cpu_supports("avx512f");
    case SimdLevel::AVX2:
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    case SimdLevel::SSE2:
      break;
  }
  return true;
}

SimdLevel ChosenSimdLevel() {
  static const SimdLevel chosen = SimdLevelSupported(SimdLevel::AVX512F) ? SimdLevel::AVX512F
                                  : SimdLevelSupported(SimdLevel::AVX2)  ? SimdLevel::AVX2
                                                                         : SimdLevel::SSE2;
  return chosen;
}

void AddPulseShape(double* trace, size_t count, double start_time, double bin_width,
                   double pulse_time, double c) {
  AddPulseShapeToRange(trace, 0, count, start_time, bin_width, pulse_time, c);
}

void AddPulseShape(SimdLevel level, double* trace, size_t count, double start_time,
                   double bin_width, double pulse_time, double c) {
  RenderFor(level)(trace, 0, count, Pulse{start_time, bin_width, pulse_time, c});
}

void AddPulseShapeToRange(double* trace, size_t first, size_t end, double start_time,
                          double bin_width, double pulse_time, double c) {
  static const RenderFunction render = RenderFor(ChosenSimdLevel());
  render(trace, first, end, Pulse{start_time, bin_width, pulse_time, c});
}

namespace {

// t of sample i, as every variant computes it.
double SampleT(size_t i, double start_time, double bin_width, double pulse_time) {
  return ((static_cast<double>(i) * bin_width + start_time) - pulse_time) + 9.24;
}

// The first i in [0, count) whose t passes the test, or count; t rises with i
// and so does the test.
template <class Test>
size_t FirstSample(size_t count, double start_time, double bin_width, double pulse_time,
                   Test test) {
  // Most pulses reach the whole trace: two looks settle them.
  if (count == 0 || test(SampleT(0, start_time, bin_width, pulse_time))) return 0;
  if (!test(SampleT(count - 1, start_time, bin_width, pulse_time))) return count;
  size_t low = 1, high = count - 1;
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    if (test(SampleT(middle, start_time, bin_width, pulse_time)))
      high = middle;
    else
      low = middle + 1;
  }
  return low;
}

}  // namespace

// For t <= -517 the quotient t / -5.5 rounds to at least 94, as -517 / -5.5
// is 94 exactly and rounding keeps order; for t >= 3948 so does t / 42.
// That exponential is then at least e^94 > 2^135.6 (ours is within an ulp,
// or +inf), the sum x at least as large, x 2^-16 at least 2^119, its eighth
// power at least 2^952, and its reciprocal times 2^-128 at most 2^-1080,
// which rounds to +0.0.  (The shape itself underflows a little inside these
// bounds, near -512 and 3913.)
void PulseShapeSupport(size_t count, double start_time, double bin_width, double pulse_time,
                       size_t& first, size_t& end) {
  first = 0;
  end = count;
  // Elsewhere t need not rise with i, or holds no finite value.
  if (!(bin_width > 0.0) || !std::isfinite(bin_width) || !std::isfinite(start_time) ||
      !std::isfinite(pulse_time))
    return;
  first = FirstSample(count, start_time, bin_width, pulse_time,
                      [](double t) { return t > -517.0; });
  end = FirstSample(count, start_time, bin_width, pulse_time,
                    [](double t) { return t >= 3948.0; });
}

void AddPulseShapeReference(double* trace, size_t count, double start_time, double bin_width,
                            double pulse_time, double c) {
  for (size_t i = 0; i < count; ++i) {
    const double t = ((static_cast<double>(i) * bin_width + start_time) - pulse_time) + 9.24;
    const double v = std::pow(std::exp(-t / 5.5) + std::exp(t / 42.0), -8.0);
    trace[i] = v * c + trace[i];
  }
}

}  // namespace Vesk
