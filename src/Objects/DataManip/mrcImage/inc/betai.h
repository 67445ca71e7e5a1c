/*
 * betai.h — the regularised incomplete beta function, for the tail
 * probabilities of Student's t and of the F distribution.
 *
 *   betai(a, b, x) = I_x(a, b) = B(x; a, b) / B(a, b)
 *                  = (1 / B(a, b)) * integral from 0 to x of t^(a-1) (1-t)^(b-1) dt
 *
 * It rises from 0 at x = 0 to 1 at x = 1. Tail probabilities in terms of it:
 *   Student's t, nu degrees of freedom, both tails beyond |t|:
 *       betai(nu / 2, 1 / 2, nu / (nu + t^2))
 *   F distribution, (nu1, nu2) degrees of freedom, upper tail beyond f:
 *       betai(nu2 / 2, nu1 / 2, nu2 / (nu2 + nu1 f))
 *
 * The arguments are floats (the callers narrow their double values); the
 * value is computed in double precision by Boost.Math's ibeta and returned
 * as a double.
 *
 * Outside its domain the function returns not-a-number and reports nothing:
 * x below 0 or above 1, a or b not positive (0 included), and any argument
 * that is not a number or is infinite. No error or exception ever leaves it.
 * It keeps no state and may be called from any number of threads at once.
 */
#ifndef ZEM_BETAI_H
#define ZEM_BETAI_H

#ifdef __cplusplus
extern "C" {
#endif

double betai(float a, float b, float x);

#ifdef __cplusplus
}
#endif

#endif /* ZEM_BETAI_H */
